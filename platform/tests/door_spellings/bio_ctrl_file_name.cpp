#include <openssl/bio.h>

// BIO_read_filename spelled out: the file BIO given its name through BIO_ctrl.
extern "C" BIO* spelling(const char* path) {
  BIO* bio = BIO_new(BIO_s_file());
  if (bio && BIO_ctrl(bio, BIO_C_SET_FILENAME, BIO_CLOSE | BIO_FP_READ, const_cast<char*>(path)) <= 0) {
    BIO_free(bio);
    return nullptr;
  }
  return bio;
}
