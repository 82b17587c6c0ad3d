#include <utility>

#include <boost/beast/core/file.hpp>

extern "C" bool spelling(const char* path) {
  boost::beast::file file;
  boost::beast::error_code error;
  file.open(path, boost::beast::file_mode::write, error);
  return !error;
}
