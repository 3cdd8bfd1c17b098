/*
 * Ties a CTR_DRBG to its own entropy context for the object's lifetime; Generate needs the pointer
 * from state(), the generator itself, as its first argument.
 */
#include "signature/random_source.h"

namespace kelvor {

RandomSource::RandomSource() {
  mbedtls_entropy_init(&entropy_);
  mbedtls_ctr_drbg_init(&drbg_);
  static constexpr char kPersonal[] = "kelvor signature";
  ready_ = mbedtls_ctr_drbg_seed(&drbg_, mbedtls_entropy_func, &entropy_,
                                 reinterpret_cast<const unsigned char*>(kPersonal), sizeof kPersonal - 1) == 0;
}

RandomSource::~RandomSource() {
  // The generator refers to the entropy context, so it goes first.
  mbedtls_ctr_drbg_free(&drbg_);
  mbedtls_entropy_free(&entropy_);
}

int RandomSource::Generate(void* state, unsigned char* out, size_t length) {
  return mbedtls_ctr_drbg_random(state, out, length);
}

}  // namespace kelvor
