#!/usr/bin/env bash
# ./release.sh: builds every architecture of cmake/architectures.txt from
# clean and writes into dist/, at a release's tag vVERSION (VERSION as
# project() in CMakeLists.txt has it), that release:
#   brindlepost-VERSION-ZIP.zip   (ZIP: win64, win32, ... from that list),
#                                 each with brindlepost.exe,
#                                 check_brindlepost.exe, brindlepost.conf
#                                 (the Icinga 2 CheckCommand), LICENSE,
#                                 README.md (the release's, written by
#                                 scripts/zip-readme.py)
#   brindlepost-VERSION-ZIP.msi   the same files as a per-machine Windows
#                                 Installer package (installer/), its
#                                 folder on the machine's PATH
#   SHA256SUMS
#   CHANGELOG.md                  served beside the zips; the section of
#                                 this version is also the winget notes
#   SOURCE.txt                    the commit and repository the release was
#                                 built from, and the command that built it
#                                 (the zips' README names the first two)
#   docs/, SECURITY.md, ...       every file the zips' README links, and
#                                 every file those link, as
#                                 scripts/zip-readme.py lists them; the
#                                 README links them under RELEASE_BASE_URL
#   winget/, scoop/               the manifests, when RELEASE_BASE_URL is set
#                                 (scripts/write-manifests.py)
# At any other commit, a snapshot: the same files, but every name, each
# exe's version resource and -V, and SOURCE.txt carry the pre-release name
# X.Y.(Z+1)-dev.gCOMMIT (1.2.1-dev.g0123456789ab after 1.2.0), the MSIs
# their own product codes, and no manifests are written, so that nothing
# built between releases passes for a release.
# Two runs on one commit give the same bytes: the exe is reproducible, the
# zips take their entry times from the commit, their order and modes from
# here, and the MSIs their codes and times (installer/build-msi.py).
# It builds nothing for a version without its own section in CHANGELOG.md,
# while a guide names another version's files, from a tree that is not its
# commit's, from a commit tagged for another version, nor a release while
# "## Unreleased" holds entries.
#
# RELEASE_BASE_URL    the folder the zips of this version will be served from
#                     (https://downloads.example.org/brindlepost/vVERSION)
# RELEASE_HOMEPAGE    the project's page (the folder above RELEASE_BASE_URL)
# RELEASE_REPOSITORY  where the source is, to clone; without it SOURCE.txt
#                     and the zips' README say it was not given
# SIGN_PFX, SIGN_PASSWORD_FILE
#                     a PKCS#12 code-signing key and the file holding its
#                     password: each exe is signed and verified before zipping,
#                     each MSI (holding the signed exes) after it is built
# SIGN_TIMESTAMP_URL  an RFC 3161 time-stamping service for the signatures
# RELEASE_VERIFY      a folder holding a published build of this commit (its
#                     zips and MSIs, as downloaded): each exe and MSI takes
#                     the published one's signature, if it has one, in place
#                     of signing, and every zip and MSI must then be the
#                     published one byte for byte; for an MSI that is not,
#                     scripts/compare-msi.py names the tables, files and
#                     streams that differ (SECURITY.md)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"
source scripts/setup.sh
source scripts/sign.sh
version=$(sed -n 's/^project(Brindlepost VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
description=$(sed -n 's/^ *DESCRIPTION "\(.*\)"$/\1/p' CMakeLists.txt)
# This version's section of the changelog, without its heading: a release
# whose version has none stops here, before anything is installed or built.
notes=$(awk -v heading="## $version " '
    index($0, "## ") == 1 { if (found) exit; found = index($0 " ", heading) == 1; next }
    found' CHANGELOG.md | sed -e '/./,$!d' | sed -e ':a' -e '/^\n*$/{$d;N;ba' -e '}')
[ -n "$notes" ] || { echo "CHANGELOG.md has no section for $version (\"## $version - DATE\")" >&2; exit 1; }
# The guides' examples name this version's files (brindlepost-VERSION-win64.msi)
# and download folder (.../vVERSION); one naming another version would send
# its reader to files this release does not hold.
stale=$(for doc in *.md docs/*.md; do
        [ "$doc" = CHANGELOG.md ] || grep -HnoE 'brindlepost-[0-9]+[.][0-9]+[.][0-9]+-|/v[0-9]+[.][0-9]+[.][0-9]+' "$doc" || true
    done | awk -F: -v file="brindlepost-$version-" -v folder="/v$version" '$3 != file && $3 != folder')
[ -z "$stale" ] || {
    echo "the docs name another version than $version:" >&2
    printf '%s\n' "$stale" >&2
    exit 1
}
# A release names the commit it was built from, so it is built from a git
# clone whose tree is that commit's.
[ "$(git rev-parse --show-toplevel 2> /dev/null)" = "$(pwd -P)" ] && commit=$(git rev-parse --verify -q HEAD) \
    || { echo "not a git clone: a release names the commit it is built from" >&2; exit 1; }
changed=$(git status --porcelain)
[ -z "$changed" ] || {
    echo "the tree differs from commit $commit: commit first, so that the release names the source it was built from:" >&2
    printf '%s\n' "$changed" | head -10 >&2
    exit 1
}
# A release is built at its tag and nowhere else: every other commit says
# the same version, and would build other bytes under the release's name.
tag=v$version
tag_commit=$(git rev-parse -q --verify "refs/tags/$tag^{commit}" || true)
other=$(git tag --points-at HEAD --list 'v[0-9]*' | grep -vxF "$tag" || true)
[ -z "$other" ] || {
    echo "commit $commit is tagged $(echo $other), but CMakeLists.txt says $version: a release's tag names its version" >&2
    exit 1
}
if [ "$tag_commit" = "$commit" ]; then
    name=$version
    # A change still under "Unreleased" would ship without being listed in
    # the section of the version that ships it.
    unreleased=$(awk '
        index($0, "## ") == 1 { found = $0 == "## Unreleased"; next }
        found && NF && $0 != "Nothing yet."' CHANGELOG.md)
    [ -z "$unreleased" ] || {
        echo "CHANGELOG.md's \"## Unreleased\" holds entries; move them into \"## $version - DATE\":" >&2
        printf '%s\n' "$unreleased" | head -5 >&2
        exit 1
    }
else
    # A snapshot: after the release the tree names, before any other, and
    # never taken for either.
    IFS=. read -r major minor patch <<< "$version"
    name=$major.$minor.$((patch + 1))-dev.g${commit:0:12}
    if [ -n "$tag_commit" ]; then
        echo "HEAD is not $tag (that is commit ${tag_commit:0:12}): building the snapshot $name;" \
             "$version itself is built at $tag" >&2
    else
        echo "there is no tag $tag here: building the snapshot $name; $version itself is built at $tag" \
             "(git fetch --tags, or tag the release's commit)" >&2
    fi
fi
mapfile -t arches < <(Architectures)
InstallPackages "${BASE_PACKAGES[@]}" zip osslsigncode openssl python3-yaml "${MSI_PACKAGES[@]}" \
    $(ArchPackages "${arches[@]}")

# The commit's own time, so a rebuild of the same commit stamps the same.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
base_url=${RELEASE_BASE_URL:-}
base_url=${base_url%/}
homepage=${RELEASE_HOMEPAGE:-${base_url%/*}}
export BRINDLEPOST_URL=${homepage:-https://brindlepost.invalid}
repository=${RELEASE_REPOSITORY:-}
# The command that makes this release again from a clone of the commit:
# each setting that differs from what this script would take by itself.
made_with=()
[ -z "$base_url" ] || made_with+=("$(printf 'RELEASE_BASE_URL=%q' "$base_url")")
[ "$homepage" = "${base_url%/*}" ] || made_with+=("$(printf 'RELEASE_HOMEPAGE=%q' "$homepage")")
[ -z "$repository" ] || made_with+=("$(printf 'RELEASE_REPOSITORY=%q' "$repository")")
[ "$epoch" = "$(git log -1 --format=%ct)" ] || made_with+=("SOURCE_DATE_EPOCH=$epoch")
made_with+=(./release.sh)

signing=false
verify=${RELEASE_VERIFY:-}
if [ -n "$verify" ]; then
    [ -z "${SIGN_PFX:-}" ] && [ -z "${SIGN_PASSWORD_FILE:-}" ] \
        || { echo "RELEASE_VERIFY takes the published files' signatures; SIGN_PFX would make new ones: give one" >&2; exit 1; }
    [ -d "$verify" ] || { echo "RELEASE_VERIFY names $verify, which is no folder" >&2; exit 1; }
    verify=$(realpath "$verify")
    [[ $verify/ != "$root/dist/"* ]] || { echo "RELEASE_VERIFY names $verify, inside dist/, which a build empties first" >&2; exit 1; }
elif [ -n "${SIGN_PFX:-}" ] || [ -n "${SIGN_PASSWORD_FILE:-}" ]; then
    [ -f "${SIGN_PFX:-}" ] && [ -f "${SIGN_PASSWORD_FILE:-}" ] \
        || { echo "SIGN_PFX and SIGN_PASSWORD_FILE must both name files" >&2; exit 1; }
    signing=true
    mkdir -p build/release
    CertificateOf "$SIGN_PFX" "$SIGN_PASSWORD_FILE" build/release/signer.pem \
        || { echo "cannot read the certificate in $SIGN_PFX" >&2; exit 1; }
else
    echo "SIGN_PFX and SIGN_PASSWORD_FILE are not set: the exes and MSIs are not signed" >&2
fi

# Published FILE: the published FILE (a zip or an MSI) of the build being
# verified.
Published() {
    [ -f "$verify/$1" ] || { echo "RELEASE_VERIFY: $verify holds no $1" >&2; exit 1; }
}
# Attach BUILT PUBLISHED: puts the signature of PUBLISHED, if it has one, on
# BUILT, in place, which must then be PUBLISHED byte for byte (Same). Whether
# the signer is to be trusted is SECURITY.md's first step, so osslsigncode's
# own verdict on the chain as it attaches is not what counts here.
attached=false
Attach() {
    local built=$1 published=$2
    if osslsigncode extract-signature -in "$published" -out "$built.signature" > "$built.extract.log" 2>&1; then
        attached=true
        rm -f "$built.signed"
        osslsigncode attach-signature -sigin "$built.signature" -in "$built" -out "$built.signed" \
            > "$built.attach.log" 2>&1 || true
        [ -s "$built.signed" ] || { echo "cannot put the signature of $published on $built:" >&2; cat "$built.attach.log" >&2; exit 1; }
        mv "$built.signed" "$built"
    fi
    rm -f "$built.signature" "$built".*.log
}
# Same BUILT PUBLISHED: fails, saying so, unless they are byte for byte one.
Same() {
    cmp -s "$1" "$2" && return 0
    echo "RELEASE_VERIFY: $2 is not this commit's build of $(basename "$1"), with its signature" >&2
    exit 1
}

rm -rf build/release/windows-* build/release/served dist
mkdir -p dist
for arch in "${arches[@]}"; do
    out="build/release/windows-$arch"
    log="$SETUP_LOGS/release-$arch.log"
    : > "$log"
    echo "Building the $arch release (log: build/logs/release-$arch.log)" >&2
    Logged "$log" cmake --preset "windows-$arch" -B "$out" -DBRINDLEPOST_TESTS=OFF \
        -DBRINDLEPOST_VERSION_NAME="$name"
    Logged "$log" cmake --build "$out"

    stage="$out/stage"
    mkdir -p "$stage"
    files=(brindlepost.exe check_brindlepost.exe brindlepost.conf LICENSE README.md)
    cp "$out/app/brindlepost.exe" "$out/app/check_brindlepost.exe" \
       monitoring/icinga2/brindlepost.conf LICENSE "$stage/"
    # The release's README, which links what the zip lacks to its copy
    # beside the zips; what it prints is what to serve there.
    python3 scripts/zip-readme.py --source "$name" "$commit" "$repository" README.md "$base_url" \
        "$stage/README.md" "${files[@]}" > build/release/served
    zipped="brindlepost-$name-$(ArchField "$arch" 2)"
    if [ -n "$verify" ]; then
        Published "$zipped.zip"
        Published "$zipped.msi"
        mkdir -p "$out/published"
        for exe in brindlepost.exe check_brindlepost.exe; do
            unzip -p "$verify/$zipped.zip" "$exe" > "$out/published/$exe"
            Attach "$stage/$exe" "$out/published/$exe"
        done
    fi
    if $signing; then
        for exe in brindlepost.exe check_brindlepost.exe; do
            SignExe "$stage/$exe" "$SIGN_PFX" "$SIGN_PASSWORD_FILE" \
                build/release/signer.pem "${SIGN_TIMESTAMP_URL:-}"
        done
        rm -f "$stage"/*.log
    fi
    chmod 0644 "${files[@]/#/$stage/}"
    touch -d "@$epoch" "${files[@]/#/$stage/}"
    # -X: no extra fields (owner, times beyond the DOS one); UTC, so the DOS
    # time does not follow the machine's time zone.
    (cd "$stage" && TZ=UTC zip -X -D -q "$root/dist/$zipped.zip" "${files[@]}")
    SOURCE_DATE_EPOCH=$epoch Logged "$log" python3 installer/build-msi.py "$arch" "$name" "$stage" "$out/$zipped.msi"
    if $signing; then
        SignExe "$out/$zipped.msi" "$SIGN_PFX" "$SIGN_PASSWORD_FILE" \
            build/release/signer.pem "${SIGN_TIMESTAMP_URL:-}"
    fi
    if [ -n "$verify" ]; then
        Same "dist/$zipped.zip" "$verify/$zipped.zip"
        Attach "$out/$zipped.msi" "$verify/$zipped.msi"
        if ! cmp -s "$out/$zipped.msi" "$verify/$zipped.msi"; then
            python3 scripts/compare-msi.py "$verify/$zipped.msi" "$out/$zipped.msi" >&2 || true
            Same "$out/$zipped.msi" "$verify/$zipped.msi"
        fi
        echo "RELEASE_VERIFY: $zipped.zip and $zipped.msi are the published ones, byte for byte" >&2
    fi
    cp "$out/$zipped.msi" dist/
done
(cd dist && sha256sum -- *.zip *.msi > SHA256SUMS)
cp CHANGELOG.md dist/
{
    if [ "$name" = "$version" ]; then
        echo "Brindlepost $version was built from"
        echo "tag: $tag"
    else
        echo "Brindlepost $name, a snapshot built between releases, not a release, was built from"
        echo "tag: none; the release $version is built at $tag"
    fi
    echo "commit: $commit"
    if [ -n "$repository" ]; then
        echo "repository: $repository"
    else
        echo "repository: not given (RELEASE_REPOSITORY was not set)"
    fi
    echo "command: ${made_with[*]}"
    if $signing || $attached; then
        echo "signed: yes; a rebuild gives the exes as they were before signing (SECURITY.md)"
    else
        echo "signed: no"
    fi
} > dist/SOURCE.txt
# As the repository lays them out, so that their own relative links hold;
# README.md is the release's.
while read -r path; do
    mkdir -p "dist/$(dirname "$path")"
    if [ "$path" = README.md ]; then
        cp "$stage/README.md" dist/README.md
    else
        cp "$path" "dist/$path"
    fi
done < build/release/served

if [ -z "$base_url" ]; then
    echo "RELEASE_BASE_URL is not set: no winget or Scoop manifests written, and the zips' README links" \
         "the guides, CHANGELOG.md and SECURITY.md relatively, as the repository does" >&2
elif [ "$name" != "$version" ]; then
    echo "a snapshot: no winget or Scoop manifests written, so that no package manager offers it" >&2
else
    # The download folder with the version in its name, as Scoop's
    # autoupdate needs it.
    folder=${base_url##*/}
    [[ $folder == *"$version"* ]] || {
        echo "RELEASE_BASE_URL must end in a folder named for the version ($version)" >&2
        exit 1
    }
    printf '%s\n' "$notes" > build/release/notes.md
    python3 scripts/write-manifests.py dist "$version" "$base_url" "$homepage" "$description" \
        "$(TZ=UTC date -d "@$epoch" +%F)" build/release/notes.md cmake/architectures.txt
fi
find dist -type f | sort | xargs ls -l >&2
cat dist/SHA256SUMS
