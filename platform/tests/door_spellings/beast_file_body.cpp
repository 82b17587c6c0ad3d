#include <utility>

#include <boost/beast/http/file_body.hpp>

extern "C" bool spelling(const char* path) {
  boost::beast::http::file_body::value_type body;
  boost::beast::error_code error;
  body.open(path, boost::beast::file_mode::read, error);
  return !error;
}
