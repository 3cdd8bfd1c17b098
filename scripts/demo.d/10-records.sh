# A record file: each record is a 4-byte little-endian length and its bytes.
printf '\x05\x00\x00\x00hello\x00\x00\x00\x00\x03\x00\x00\x00abc' > sample.rec
echo "\$ kelvor records sample.rec"
"$KELVOR" records sample.rec
echo "\$ kelvor records truncated.rec   (the last record is cut short)"
head -c 18 sample.rec > truncated.rec
"$KELVOR" records truncated.rec || echo "(exit status $?)"
