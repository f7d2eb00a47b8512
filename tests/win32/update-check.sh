#!/bin/sh
# The update check of the Windows program under Wine against real HTTPS servers on loopback: two test
# authorities and their server certificates made with openssl, the project's test server
# (tests/about/https_server.py) on the Linux side once for each.
#   update-check.sh WINE_FOLDER TEST.EXE [ARGS...]
# Schannel trusts the system's root store, and Wine fills it from the host's CA bundle; so the program runs
# in a mount namespace of its own where the bundle also holds the first authority (the host's file is not
# touched). The second authority is trusted nowhere.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
folder=$1
shift
bundle=/etc/ssl/certs/ca-certificates.crt
work=$(mktemp -d)
pids=
trap 'for p in $pids; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
cd "$work"
key="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n' >server.ext
mkdir served
printf '2,15' >served/trelvani.ver
# authority NAME: a test authority NAME-ca and a server certificate NAME that it signs.
authority() {
  # Wine's chain check wants the server purpose named on every certificate of the chain, the root's too.
  openssl req -x509 $key -keyout "$1-ca.key" -out "$1-ca.crt" -days 2 -subj "/CN=Trelvani Test $1" \
    -addext extendedKeyUsage=serverAuth 2>/dev/null
  openssl req $key -keyout "$1.key" -out "$1.csr" -subj /CN=localhost 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$1-ca.crt" -CAkey "$1-ca.key" -CAcreateserial -out "$1.crt" -days 2 \
    -extfile server.ext 2>/dev/null
}
# serve NAME: the test server with NAME's certificate; it ends when its input ends (held open below).
serve() {
  mkfifo "$1.input"
  /usr/bin/python3 "$here/../about/https_server.py" --cert "$1.crt" --key "$1.key" --root served \
    --log "$1-requests.jsonl" --sent-log "$1-sent.jsonl" --lifetime 300 --close-after -1 <"$1.input" >"$1.port" &
  pids="$pids $!"
}
port() {
  i=0
  until [ -s "$1.port" ]; do
    i=$((i + 1))
    [ "$i" -lt 100 ] || { echo "the test server $1 did not start" >&2; exit 1; }
    sleep 0.1
  done
  head -n 1 "$1.port"
}
authority trusted
authority untrusted
serve trusted
exec 3>trusted.input
serve untrusted
exec 4>untrusted.input
cat "$bundle" trusted-ca.crt >bundle.crt
export TRELVANI_TEST_URL="https://127.0.0.1:$(port trusted)/files/"
export TRELVANI_TEST_UNTRUSTED_URL="https://127.0.0.1:$(port untrusted)/files/"
# As root a mount namespace will do; as a user, one inside a user namespace of its own.
[ "$(id -u)" = 0 ] && isolate="unshare -m" || isolate="unshare -rm"
$isolate sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh "$work/bundle.crt" "$bundle" \
  "$here/wine-run.sh" "$folder" "$@" 3>&- 4>&-
