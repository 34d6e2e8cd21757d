#!/usr/bin/env bash
# check-release.sh: the README's release command, run in a clean clone of
# the tree's commit, makes a release that names that commit, where the
# source is and that command (SOURCE.txt; the zips' README the first two);
# SECURITY.md's rebuild, run as printed in a clean clone of that commit in
# another folder, prints the release's hashes and gives byte-identical
# zips, MSIs, SHA256SUMS, manifests and served files. The manifests
# describe the zips and MSIs beside them; the manifest check itself rejects
# a manifest that describes the wrong zip or MSI; every link in the zips'
# README leads somewhere from the unpacked zip, and every link of the
# guides served beside the zips to a file served there; an unsigned
# release says so; a signed one carries a SHA-256 Authenticode signature on
# both exes of every zip and MSI and on every MSI itself. And release.sh
# stops before it builds anything for a version without a section in
# CHANGELOG.md, while an entry is left under its "Unreleased", while a
# guide's example names another version's file or download folder, and
# from a tree that differs from its commit or is no git clone.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
version=$(sed -n 's/^project(Brindlepost VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
# The release as the README makes it, and so its download folder.
made_with=$(grep -o '`RELEASE_BASE_URL=[^`]* \./release\.sh`' "$root/README.md" | tr -d '`' || true)
[ "$(printf '%s\n' "$made_with" | grep -c .)" = 1 ] \
    || { echo "README.md names not one release command but: ${made_with:-none}"; exit 1; }
url=${made_with#RELEASE_BASE_URL=}
url=${url%% *}
work=$(mktemp -d "$root/build/release-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset SIGN_PFX SIGN_PASSWORD_FILE SOURCE_DATE_EPOCH RELEASE_BASE_URL RELEASE_HOMEPAGE RELEASE_REPOSITORY

# The tree as it stands, as a commit each copy is a clean clone of: HEAD
# itself when the tree is HEAD's, or else a commit of the tree on top of
# HEAD, made in a repository of the check's own (the working one is left
# as it is), with HEAD's dates, so that what has not been committed yet is
# what is checked.
source_repo="$work/source"
git init -q "$source_repo"
# (--update-shallow: the workflow's checkout is a shallow clone.)
git -C "$source_repo" fetch -q --update-shallow "$root" HEAD
git -C "$source_repo" checkout -q -b checked FETCH_HEAD
if [ -n "$(git -C "$root" status --porcelain)" ]; then
    git -C "$root" diff --binary HEAD > "$work/changes.diff"
    [ ! -s "$work/changes.diff" ] || git -C "$source_repo" apply --index "$work/changes.diff"
    git -C "$root" ls-files -z --others --exclude-standard > "$work/untracked"
    [ ! -s "$work/untracked" ] \
        || tar -C "$root" --null -T "$work/untracked" -cf - | tar -C "$source_repo" -xf -
    git -C "$source_repo" add -A
    date=$(git -C "$root" log -1 --format=%cI)
    GIT_AUTHOR_DATE=$date GIT_COMMITTER_DATE=$date git -C "$source_repo" \
        -c user.name="Release check" -c user.email=release-check@localhost \
        commit -q -m "The tree of $(git -C "$root" rev-parse --short HEAD) as the release check found it"
fi
commit=$(git -C "$source_repo" rev-parse HEAD)
# Clone DIR: a clean clone of that commit in DIR.
Clone() {
    git clone -q "$source_repo" "$1"
    git -C "$1" checkout -q --detach "$commit"
}
# Commit DIR MESSAGE: commits every change of the clone in DIR.
Commit() {
    git -C "$1" -c user.name="Release check" -c user.email=release-check@localhost commit -q -a -m "$2"
}

# The first release, made by the README's command.
Clone "$work/first"
(cd "$work/first" && bash -c "$made_with" > "$work/first.log" 2>&1) || { cat "$work/first.log"; exit 1; }
dist="$work/first/dist"
# It names its source: the commit it was built from, where that is, and the
# command, in SOURCE.txt and (but the command) in each zip's README.
Named() { sed -n "s/^$1: //p" "$dist/SOURCE.txt"; }
[ "$(Named commit)" = "$commit" ] || { echo "SOURCE.txt names commit '$(Named commit)', not $commit"; exit 1; }
[ "$(Named command)" = "$made_with" ] \
    || { echo "SOURCE.txt names the command '$(Named command)', not the README's: $made_with"; exit 1; }
[ -n "$(Named repository)" ] || { echo "SOURCE.txt names no repository:"; cat "$dist/SOURCE.txt"; exit 1; }
for zip in "$dist"/*.zip; do
    for named in "$commit" "$(Named repository)"; do
        unzip -p "$zip" README.md | grep -qF "$named" || { echo "$(basename "$zip")'s README does not name $named"; exit 1; }
    done
done
echo "the release names its source: commit $commit of $(Named repository), made by: $(Named command)"

# The rebuild as SECURITY.md prints it, in a clean clone of the commit
# SOURCE.txt names, in another folder, gives the same hashes and the same
# bytes in every file.
python3 - "$root" > "$work/rebuild.sh" <<'PYTHON'
import sys
sys.path.insert(0, sys.argv[1] + "/tests/docs")
from doc_blocks import block, doc
print(block(doc("SECURITY.md", sys.argv[1]), "sh", ["./release.sh", "sha256sum"]), end="")
PYTHON
grep -qxF "$(Named command)" "$work/rebuild.sh" \
    || { echo "SECURITY.md's rebuild is not the command that made the release ($(Named command)):"; cat "$work/rebuild.sh"; exit 1; }
git clone -q "$source_repo" "$work/second"
git -C "$work/second" checkout -q --detach "$(Named commit)"
(cd "$work/second" && bash -e "$work/rebuild.sh" > "$work/rebuild.out" 2> "$work/second.log") \
    || { cat "$work/second.log"; exit 1; }
grep -E '^[0-9a-f]{64}  dist/' "$work/rebuild.out" | sed 's#  dist/#  #' | diff - "$dist/SHA256SUMS" \
    || { echo "SECURITY.md's rebuild printed other hashes than the release's SHA256SUMS"; exit 1; }
diff -r "$dist" "$work/second/dist"
echo "SECURITY.md's rebuild, in a clean clone of that commit: the hashes of SHA256SUMS, and identical bytes" \
     "in $(find "$dist" -type f | wc -l) files, $(find "$dist" -name '*.msi' | wc -l) of them MSIs"

Check() {
    /usr/bin/python3 "$root/tests/release/check-manifests.py" "$1" "$url" "$version" "$root/cmake/architectures.txt"
}
Check "$work/first/dist"
python3 "$root/tests/release/check-zip-readme.py" "$work/first/dist" "$url"
# The repository's README, with its links relative, is what that check catches.
if python3 "$root/tests/release/check-zip-readme.py" "$work/first/dist" "$url" "$root/README.md" \
        > "$work/relative.log"; then
    echo "not caught: the repository's README, links relative, in a zip"
    exit 1
fi
echo "caught: the repository's README in a zip: $(head -1 "$work/relative.log")"
# A served guide that links a file only the repository has is caught too.
rm -rf "$work/unserved"
cp -r "$work/first/dist" "$work/unserved"
printf '\n[The fixture service](../tests/service/FixtureService.cpp)\n' >> "$work/unserved/docs/monitoring.md"
if python3 "$root/tests/release/check-zip-readme.py" "$work/unserved" "$url" > "$work/unserved.log"; then
    echo "not caught: a served guide linking a file that is not served"
    exit 1
fi
echo "caught: a served guide linking a file that is not served: $(grep '^served' "$work/unserved.log" | head -1)"

# Each mistake, made in a copy of the release, must be caught.
installer="winget/Brindlepost.Brindlepost.installer.yaml"
x64=$(sha256sum "$dist/brindlepost-$version-win64.zip" | cut -c1-64)
x86=$(sha256sum "$dist/brindlepost-$version-win32.zip" | cut -c1-64)
x64_msi=$(sha256sum "$dist/brindlepost-$version-win64.msi" | cut -c1-64)
x86_msi=$(sha256sum "$dist/brindlepost-$version-win32.msi" | cut -c1-64)
Property() { msiinfo export "$dist/brindlepost-$version-$1.msi" Property | tr -d '\r' | awk -F'\t' -v name="$2" '$1 == name { print $2 }'; }
x64_product=$(Property win64 ProductCode)
x86_product=$(Property win32 ProductCode)
x86_upgrade=$(Property win32 UpgradeCode)
mistakes=(
    "the x64 winget hash is the x86 zip's|sed -i 's/${x64^^}/${x86^^}/' $installer"
    "the x86 winget URL names the x64 zip|sed -i 's/-win32.zip/-win64.zip/' $installer"
    "the nested exe is not the one in the zip|sed -i 's/RelativeFilePath: brindlepost.exe/RelativeFilePath: bin\\\\brindlepost.exe/' $installer"
    "the scoop 32bit hash is the 64bit zip's|sed -i 's/$x86/$x64/' scoop/brindlepost.json"
    "SHA256SUMS is of an older zip|sed -i '1{s/^0/1/;t;s/^./0/}' SHA256SUMS"
    "SHA256SUMS leaves out the MSIs|sed -i '/[.]msi\$/d' SHA256SUMS"
    "the x64 wix hash is the x86 MSI's|sed -i 's/${x64_msi^^}/${x86_msi^^}/' $installer"
    "the x64 wix ProductCode is the x86 MSI's|sed -i 's/$x64_product/$x86_product/g' $installer"
    "the x86 wix UpgradeCode is another's|sed -i 's/$x86_upgrade/{00000000-0000-0000-0000-000000000000}/' $installer"
    "the x64 wix installer is per user|sed -i '0,/Scope: machine/s//Scope: user/' $installer"
    "the release notes are not this version's|sed -i 's/^  - /  * /' winget/Brindlepost.Brindlepost.locale.en-US.yaml"
)
for mistake in "${mistakes[@]}"; do
    rm -rf "$work/mistake"
    cp -r "$dist" "$work/mistake"
    (cd "$work/mistake" && eval "${mistake#*|}")
    if Check "$work/mistake" > "$work/mistake.log"; then
        echo "not caught: ${mistake%%|*}"
        exit 1
    fi
    echo "caught: ${mistake%%|*}: $(head -1 "$work/mistake.log")"
done

grep -q 'the exes and MSIs are not signed' "$work/first.log" || { echo "an unsigned release did not say so"; exit 1; }
echo "an unsigned release says so: $(grep 'not signed' "$work/first.log")"

# The signing branch itself, with a throwaway key.
source "$root/scripts/sign.sh"
signed="$work/signed"
key="$work/key"
Clone "$signed"
mkdir -p "$key"
ThrowawayCertificate "$key" signer
(cd "$signed" && RELEASE_BASE_URL=$url SIGN_PFX=$key/signer.pfx SIGN_PASSWORD_FILE=$key/password ./release.sh \
    > "$work/signed.log" 2>&1) \
    || { cat "$work/signed.log"; exit 1; }
Verify() {
    osslsigncode verify -CAfile "$key/signer.pem" -in "$1" > "$work/verify.log" 2>&1 \
        || { echo "$2: no valid signature"; cat "$work/verify.log"; exit 1; }
    grep -q 'Message digest algorithm *: SHA256' "$work/verify.log" \
        || { echo "$2: not signed with SHA-256"; cat "$work/verify.log"; exit 1; }
}
for zip in "$signed"/dist/*.zip; do
    msi=${zip%.zip}.msi
    rm -rf "$work/unzipped" "$work/extracted"
    mkdir "$work/unzipped" "$work/extracted"
    unzip -q "$zip" -d "$work/unzipped"
    Verify "$msi" "$(basename "$msi")"
    (cd "$work/extracted" && msiextract "$msi" > /dev/null)
    for exe in brindlepost.exe check_brindlepost.exe; do
        Verify "$work/unzipped/$exe" "$(basename "$zip") $exe"
        # The MSI's exes are the zip's, signed.
        inside=$(find "$work/extracted" -name "$exe")
        cmp "$inside" "$work/unzipped/$exe" \
            || { echo "$(basename "$msi") $exe is not the signed exe of $(basename "$zip")"; exit 1; }
    done
done
(cd "$signed/dist" && sha256sum -c --quiet SHA256SUMS) || { echo "a signed release's SHA256SUMS does not match it"; exit 1; }
echo "a signed release: every MSI, and both exes of every zip and MSI, carry a SHA-256 signature that verifies"

# Refused NAME WHAT MESSAGE: release.sh, run in the clone NAME, where
# WHAT was made, stops before it builds anything, saying MESSAGE.
Refused() {
    if (cd "$work/$1" && ./release.sh > "$work/$1.log" 2>&1); then
        echo "a release $2 went through"
        exit 1
    fi
    grep -qF "$3" "$work/$1.log" || { echo "a release $2 failed, but not saying why:"; cat "$work/$1.log"; exit 1; }
    [ ! -e "$work/$1/dist" ] || { echo "a release $2 failed only after it began to build"; exit 1; }
    echo "a release $2 stops: $(grep -F "$3" "$work/$1.log" | head -1)"
}

# A version the changelog does not know.
Clone "$work/lacking"
sed -i "s/^## $version /## 0.0.0 /" "$work/lacking/CHANGELOG.md"
Commit "$work/lacking" "CHANGELOG.md without a section for $version"
Refused lacking "of a version without a changelog section" "CHANGELOG.md has no section for $version"

# An entry left under "Unreleased".
Clone "$work/unreleased"
sed -i '/^## Unreleased$/a\\n- A change listed under no version.' "$work/unreleased/CHANGELOG.md"
Commit "$work/unreleased" "CHANGELOG.md with an entry under Unreleased"
Refused unreleased "with an entry under Unreleased" "CHANGELOG.md's \"## Unreleased\" holds entries"

# A guide whose example names another version's MSI.
Clone "$work/stale"
sed -i "0,/brindlepost-$version-win64.msi/s//brindlepost-0.9.0-win64.msi/" "$work/stale/docs/deploying.md"
Commit "$work/stale" "docs/deploying.md names another version's MSI"
Refused stale "whose guide names another version's MSI" "the docs name another version than $version"
grep -qE '^docs/deploying.md:[0-9]+:brindlepost-0[.]9[.]0-$' "$work/stale.log" \
    || { echo "the refusal does not name the guide's line:"; cat "$work/stale.log"; exit 1; }

# A tree that differs from its commit, and one that is no git clone.
Clone "$work/uncommitted"
printf '\nA line not committed.\n' >> "$work/uncommitted/README.md"
Refused uncommitted "from a tree that differs from its commit" "the tree differs from commit $commit"
mkdir "$work/unversioned"
git -C "$source_repo" archive "$commit" | tar -C "$work/unversioned" -xf -
Refused unversioned "from a tree that is no git clone" "not a git clone"
