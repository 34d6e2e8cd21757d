# Sourced by release.sh and the signing check: Authenticode signing with
# osslsigncode, SHA-256, verified straight after.

# SignExe EXE PFX PASSWORD-FILE CA-FILE [TIMESTAMP-URL]: signs EXE (or an
# MSI: osslsigncode signs both) in place with the PKCS#12 key and
# certificate, then verifies the signature against the certificates in
# CA-FILE; fails, saying why, if either step fails.
SignExe() {
    local exe=$1 pfx=$2 password=$3 ca=$4 timestamp=${5-}
    local signed="$exe.signed" stamp=()
    [ -n "$timestamp" ] && stamp=(-ts "$timestamp")
    rm -f "$signed"
    if ! osslsigncode sign -pkcs12 "$pfx" -readpass "$password" -h sha256 \
        -n "Brindlepost" -i "$BRINDLEPOST_URL" "${stamp[@]}" -in "$exe" -out "$signed" > "$exe.sign.log" 2>&1; then
        echo "signing $exe failed:" >&2
        cat "$exe.sign.log" >&2
        return 1
    fi
    if ! osslsigncode verify -CAfile "$ca" -in "$signed" > "$exe.verify.log" 2>&1; then
        echo "the signature of $exe does not verify:" >&2
        cat "$exe.verify.log" >&2
        return 1
    fi
    mv "$signed" "$exe"
}

# CertificateOf PFX PASSWORD-FILE OUT: the PKCS#12 file's certificates, to
# verify a signature made with it.
CertificateOf() {
    openssl pkcs12 -in "$1" -passin "file:$2" -nokeys -out "$3" 2> /dev/null
}

# ThrowawayCertificate DIR NAME: a self-signed code-signing certificate for
# tests, valid two days: DIR/NAME.pem, DIR/NAME.key, DIR/NAME.pfx with the
# password in DIR/password.
ThrowawayCertificate() {
    local dir=$1 name=$2
    [ -f "$dir/password" ] || printf 'throwaway\n' > "$dir/password"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$name" \
        -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
        -keyout "$dir/$name.key" -out "$dir/$name.pem" 2> /dev/null
    openssl pkcs12 -export -in "$dir/$name.pem" -inkey "$dir/$name.key" -out "$dir/$name.pfx" \
        -passout "file:$dir/password"
}
