# Sourced by the demo steps: openssl_check FILE LINE_AT CONTENT_SIZE PEM checks
# with openssl, independently of kelvor, that the EAD line at offset LINE_AT of
# FILE ("EAD" and 256 hex digits) signs its first CONTENT_SIZE bytes under the
# public key PEM. What openssl reads goes into the folder openssl-check.
openssl_check() {
  local scratch=openssl-check/$(basename "$1")
  mkdir -p openssl-check
  head -c "$3" "$1" > "$scratch.content"
  tail -c +$(($2 + 4)) "$1" | head -c 256 | perl -ne 'print pack("H*", $_)' > "$scratch.sig"
  printf '%s: ' "$(basename "$1")"
  openssl dgst -md5 -verify "$4" -signature "$scratch.sig" "$scratch.content"
}
