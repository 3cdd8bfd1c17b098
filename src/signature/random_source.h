// Random numbers from the system's entropy through mbed TLS's CTR_DRBG, for
// the blinding of private-key operations and for making keys.
#pragma once

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>

namespace kelvor {

class RandomSource {
 public:
  RandomSource();
  // Frees (and wipes) the generator's state.
  ~RandomSource();
  RandomSource(const RandomSource&) = delete;
  RandomSource& operator=(const RandomSource&) = delete;

  // False when the system gave no entropy; the source is then of no use.
  bool ready() const { return ready_; }
  // The function and state to hand to mbed TLS as f_rng and p_rng.
  static int Generate(void* state, unsigned char* out, size_t length);
  void* state() { return &drbg_; }

 private:
  mbedtls_entropy_context entropy_;
  mbedtls_ctr_drbg_context drbg_;
  bool ready_ = false;
};

}  // namespace kelvor
