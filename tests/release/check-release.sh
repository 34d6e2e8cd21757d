#!/usr/bin/env bash
# check-release.sh: release.sh at a release's tag, past it, and where it
# must refuse, in clean clones of a repository of the check's own, which
# holds the tree's commit, a release of the next patch version made from it
# as CONTRIBUTING's Releasing says (scripts/prepare-release.py, a commit,
# the tag vX.Y.Z) and a change past that tag; the real tags play no part.
# At the tag, the README's release command, with a throwaway signing key,
# makes that release: every file named for it and no other (check-names.py),
# SOURCE.txt naming the tag, the commit, the repository and the command,
# the zips' README the commit and repository, SHA-256 signatures on both
# exes and on each MSI, which holds the signed exes; the manifests match the
# zips and MSIs (and deliberate mistakes in them are caught), every link of
# the zips' README leads somewhere from the unpacked zip and every link of
# the guides served beside them to a served file. SECURITY.md's rebuild, as
# printed, in a clean clone of the commit SOURCE.txt names, with the release
# to verify, prints SHA256SUMS's hashes and gives identical bytes in every
# file, MSIs included; given an MSI whose PATH entry was changed and signed
# again, it stops, naming the Environment table. Past the tag, release.sh
# makes a snapshot: no file named as the release, every name, version
# resource and SOURCE.txt its pre-release name, MSIs of other product codes,
# the repository said not given, unsigned said so. And release.sh stops
# before it builds anything for a version without a section in
# CHANGELOG.md, at the tag while "Unreleased" holds an entry, at a commit
# tagged for another version, while a guide's example names another
# version's file or download folder, and from a tree that differs from its
# commit or is no git clone.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
arches="$root/cmake/architectures.txt"
work=$(mktemp -d "$root/build/release-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset SIGN_PFX SIGN_PASSWORD_FILE SIGN_TIMESTAMP_URL SOURCE_DATE_EPOCH RELEASE_BASE_URL RELEASE_HOMEPAGE \
      RELEASE_REPOSITORY RELEASE_VERIFY

# The tree as it stands, as a commit each copy is a clean clone of: HEAD
# itself when the tree is HEAD's, or else a commit of the tree on top of
# HEAD, made in a repository of the check's own (the working one is left
# as it is), with HEAD's dates, so that what has not been committed yet is
# what is checked.
source_repo="$work/source"
git init -q "$source_repo"
Git() {
    git -C "$source_repo" -c user.name="Release check" -c user.email=release-check@localhost "$@"
}
# (--update-shallow: the workflow's checkout is a shallow clone.)
Git fetch -q --update-shallow "$root" HEAD
Git checkout -q -b checked FETCH_HEAD
if [ -n "$(git -C "$root" status --porcelain)" ]; then
    git -C "$root" diff --binary HEAD > "$work/changes.diff"
    [ ! -s "$work/changes.diff" ] || Git apply --index "$work/changes.diff"
    git -C "$root" ls-files -z --others --exclude-standard > "$work/untracked"
    [ ! -s "$work/untracked" ] \
        || tar -C "$root" --null -T "$work/untracked" -cf - | tar -C "$source_repo" -xf -
    Git add -A
    date=$(git -C "$root" log -1 --format=%cI)
    GIT_AUTHOR_DATE=$date GIT_COMMITTER_DATE=$date Git commit -q \
        -m "The tree of $(git -C "$root" rev-parse --short HEAD) as the release check found it"
fi

# Unreleased: the entries under the changelog's "## Unreleased".
Unreleased() {
    awk 'index($0, "## ") == 1 { found = $0 == "## Unreleased"; next } found && NF && $0 != "Nothing yet."' \
        "$source_repo/CHANGELOG.md"
}
# Entry TEXT: TEXT as an entry under "Unreleased", committed.
Entry() {
    sed -i "/^## Unreleased\$/,/^## [0-9]/{/^Nothing yet[.]\$/d}" "$source_repo/CHANGELOG.md"
    sed -i "0,/^## Unreleased\$/s//## Unreleased\\n\\n- $1/" "$source_repo/CHANGELOG.md"
    Git commit -q -am "$1"
}

# The release, the next patch version of the tree's, made as a maintainer
# makes one, from the tree with a change under "Unreleased".
current=$(sed -n 's/^project(Brindlepost VERSION \([0-9.]*\).*/\1/p' "$source_repo/CMakeLists.txt")
IFS=. read -r major minor patch <<< "$current"
version=$major.$minor.$((patch + 1))
# Always one entry the check knows, so that its release notes hold it
# whatever else is under "Unreleased" (a tree just released holds nothing).
Entry "A change the release check makes."
python3 "$source_repo/scripts/prepare-release.py" "$version" "$(git -C "$source_repo" log -1 --format=%cs)"
Git commit -q -am "Release $version"
Git tag "v$version"
released=$(Git rev-parse HEAD)
# A change after it, under "Unreleased" as between releases.
Entry "A change after $version."
past=$(Git rev-parse HEAD)
echo "the check's own repository: v$version at ${released:0:12}, ${past:0:12} past it"

# Clone DIR COMMIT: a clean clone of the check's repository, tags and all,
# at that commit.
Clone() {
    git clone -q "$source_repo" "$1"
    git -C "$1" checkout -q --detach "$2"
}
# Commit DIR MESSAGE: commits every change of the clone in DIR.
Commit() {
    git -C "$1" -c user.name="Release check" -c user.email=release-check@localhost commit -q -a -m "$2"
}
# Command DOC WANTED...: the one line of the sh block of DOC (in the
# release's clone) holding every WANTED word.
Command() {
    python3 - "$work/first" "$@" <<'PYTHON'
import sys
sys.path.insert(0, sys.argv[1] + "/tests/docs")
from doc_blocks import block, doc
lines = block(doc(sys.argv[2], sys.argv[1]), "sh", sys.argv[3:]).split("\n")
print(next(line for line in lines if all(word in line for word in sys.argv[3:])))
PYTHON
}
# Setting NAME: that setting's value in $command.
Setting() {
    tr ' ' '\n' <<< "$command" | sed -n "s/^$1=//p"
}

# The release, at its tag, by the README's release command with a key of
# the check's own.
Clone "$work/first" "v$version"
command=$(Command README.md RELEASE_BASE_URL= ./release.sh)
url=$(Setting RELEASE_BASE_URL)
repository=$(Setting RELEASE_REPOSITORY)
[ -n "$url" ] && [ -n "$repository" ] && [ -n "$(Setting SIGN_PFX)" ] && [ -n "$(Setting SIGN_PASSWORD_FILE)" ] \
    || { echo "README.md's release command does not set all a release sets: $command"; exit 1; }
source "$root/scripts/sign.sh"
key="$work/key"
mkdir -p "$key"
ThrowawayCertificate "$key" signer
signed=$(sed -e "s#SIGN_PFX=[^ ]*#SIGN_PFX=$key/signer.pfx#" -e "s#SIGN_PASSWORD_FILE=[^ ]*#SIGN_PASSWORD_FILE=$key/password#" \
    <<< "$command")
(cd "$work/first" && bash -c "$signed" > "$work/first.log" 2>&1) || { cat "$work/first.log"; exit 1; }
dist="$work/first/dist"
! grep -i snapshot "$work/first.log" || { echo "release.sh at v$version built a snapshot"; exit 1; }
python3 "$root/tests/release/check-names.py" "$dist" "$version" "$arches"
# It names its source: the tag, the commit it was built from, where that
# is, and the command but for the key, in SOURCE.txt and (the commit and
# the repository) in each zip's README.
Named() { sed -n "s/^$1: //p" "$dist/SOURCE.txt"; }
made_with=$(tr ' ' '\n' <<< "$command" | grep -v '^SIGN_' | paste -sd ' ')
[ "$(Named tag)" = "v$version" ] || { echo "SOURCE.txt names the tag '$(Named tag)', not v$version"; exit 1; }
[ "$(Named commit)" = "$released" ] || { echo "SOURCE.txt names commit '$(Named commit)', not $released"; exit 1; }
[ "$(Named repository)" = "$repository" ] || { echo "SOURCE.txt names the repository '$(Named repository)'"; exit 1; }
[ "$(Named command)" = "$made_with" ] \
    || { echo "SOURCE.txt names the command '$(Named command)', not the README's less its key: $made_with"; exit 1; }
for zip in "$dist"/*.zip; do
    for named in "$released" "$repository"; do
        unzip -p "$zip" README.md | grep -qF "$named" || { echo "$(basename "$zip")'s README does not name $named"; exit 1; }
    done
done
echo "at v$version, the README's command made that release: $(Named tag), commit $(Named commit) of $(Named repository)," \
     "made by: $(Named command)"

# Signed: both exes of every zip, each MSI, and the MSI's exes are the zip's.
Verify() {
    osslsigncode verify -CAfile "$key/signer.pem" -in "$1" > "$work/verify.log" 2>&1 \
        || { echo "$2: no valid signature"; cat "$work/verify.log"; exit 1; }
    grep -q 'Message digest algorithm *: SHA256' "$work/verify.log" \
        || { echo "$2: not signed with SHA-256"; cat "$work/verify.log"; exit 1; }
}
for zip in "$dist"/*.zip; do
    msi=${zip%.zip}.msi
    rm -rf "$work/unzipped" "$work/extracted"
    mkdir "$work/unzipped" "$work/extracted"
    unzip -q "$zip" -d "$work/unzipped"
    Verify "$msi" "$(basename "$msi")"
    (cd "$work/extracted" && msiextract "$msi" > /dev/null)
    for exe in brindlepost.exe check_brindlepost.exe; do
        Verify "$work/unzipped/$exe" "$(basename "$zip") $exe"
        inside=$(find "$work/extracted" -name "$exe")
        cmp "$inside" "$work/unzipped/$exe" \
            || { echo "$(basename "$msi") $exe is not the signed exe of $(basename "$zip")"; exit 1; }
    done
done
(cd "$dist" && sha256sum -c --quiet SHA256SUMS) || { echo "the release's SHA256SUMS does not match it"; exit 1; }
echo "signed: every MSI, and both exes of every zip and MSI, carry a SHA-256 signature that verifies"

# SECURITY.md's rebuild, as printed, in a clean clone of the commit
# SOURCE.txt names, with the release as published, in a folder of its own.
rebuild=$(Command SECURITY.md RELEASE_VERIFY= ./release.sh)
[ "${rebuild#RELEASE_VERIFY=* }" = "$(Named command)" ] \
    || { echo "SECURITY.md's rebuild is not RELEASE_VERIFY before the release's command ($(Named command)): $rebuild"; exit 1; }
hashes=$(Command SECURITY.md sha256sum)
cp -r "$dist" "$work/published"
# Rebuild NAME FOLDER: SECURITY.md's commands in the clean clone NAME,
# verifying the release in FOLDER; the log in NAME.log, what it printed
# in NAME.out.
Rebuild() {
    Clone "$work/$1" "$(Named commit)"
    (cd "$work/$1" && bash -e -c "RELEASE_VERIFY=$2 ${rebuild#RELEASE_VERIFY=* }
$hashes" > "$work/$1.out" 2> "$work/$1.log")
}
Rebuild second "$work/published" || { cat "$work/second.log"; exit 1; }
grep -E '^[0-9a-f]{64}  dist/' "$work/second.out" | sed 's#  dist/#  #' | diff - "$dist/SHA256SUMS" \
    || { echo "SECURITY.md's rebuild printed other hashes than the release's SHA256SUMS"; exit 1; }
diff -r "$dist" "$work/second/dist"
echo "SECURITY.md's rebuild, in a clean clone of that commit: the hashes of SHA256SUMS, and identical bytes" \
     "in $(find "$dist" -type f | wc -l) files, $(find "$dist" -name '*.msi' | wc -l) of them signed MSIs"
# An MSI whose PATH entry comes first, before System32, signed again with
# the key: a valid signature, a SHA256SUMS that agrees, and the rebuild
# stops at it, naming the table.
msi="brindlepost-$version-win64.msi"
cp -r "$dist" "$work/altered"
osslsigncode remove-signature -in "$dist/$msi" -out "$work/unsigned.msi" > /dev/null
msibuild "$work/unsigned.msi" -q "UPDATE \`Environment\` SET \`Value\` = '[INSTALLDIR];[~]' WHERE \`Environment\` = 'PathEntry'"
rm "$work/altered/$msi"
osslsigncode sign -pkcs12 "$key/signer.pfx" -readpass "$key/password" -h sha256 -in "$work/unsigned.msi" \
    -out "$work/altered/$msi" > /dev/null
(cd "$work/altered" && sha256sum -- *.zip *.msi > SHA256SUMS)
Verify "$work/altered/$msi" "the altered $msi"
if Rebuild altering "$work/altered"; then
    echo "not caught: SECURITY.md's rebuild took an MSI whose PATH entry was altered"
    exit 1
fi
altered=$(realpath "$work/altered")
grep -qF "table Environment: only $altered/$msi has the row 'PathEntry\t=-*PATH\t[INSTALLDIR];[~]" "$work/altering.log" \
    && grep -qF "RELEASE_VERIFY: $altered/$msi is not this commit's build" "$work/altering.log" \
    || { echo "SECURITY.md's rebuild stopped at the altered MSI, but not naming its Environment table:"; cat "$work/altering.log"; exit 1; }
echo "caught: an MSI with its PATH entry first, signed again: $(grep '^table Environment' "$work/altering.log" | head -1)"

Check() {
    /usr/bin/python3 "$root/tests/release/check-manifests.py" "$1" "$url" "$version" "$arches"
}
Check "$dist"
python3 "$root/tests/release/check-zip-readme.py" "$dist" "$url"
# The repository's README, with its links relative, is what that check catches.
if python3 "$root/tests/release/check-zip-readme.py" "$dist" "$url" "$work/first/README.md" \
        > "$work/relative.log"; then
    echo "not caught: the repository's README, links relative, in a zip"
    exit 1
fi
echo "caught: the repository's README in a zip: $(head -1 "$work/relative.log")"
# A served guide that links a file only the repository has is caught too.
cp -r "$dist" "$work/unserved"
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
    "the release notes are not this version's|sed -i 's/A change the release check makes/A change of another version/' winget/Brindlepost.Brindlepost.locale.en-US.yaml"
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

# Past the tag, release.sh as a maintainer runs it between releases: a
# snapshot, nothing of it named as the release, nor its MSIs that product.
Clone "$work/snapshot" "$past"
(cd "$work/snapshot" && ./release.sh > "$work/snapshot.log" 2>&1) || { cat "$work/snapshot.log"; exit 1; }
snapshot=$major.$minor.$((patch + 2))-dev.g${past:0:12}
grep -qF "HEAD is not v$version" "$work/snapshot.log" \
    || { echo "release.sh past v$version did not say which tag a release is built at:"; cat "$work/snapshot.log"; exit 1; }
python3 "$root/tests/release/check-names.py" "$work/snapshot/dist" "$snapshot" "$arches" "$dist"
grep -qx "tag: none; the release $version is built at v$version" "$work/snapshot/dist/SOURCE.txt" \
    && grep -qx "repository: not given (RELEASE_REPOSITORY was not set)" "$work/snapshot/dist/SOURCE.txt" \
    || { echo "the snapshot's SOURCE.txt:"; cat "$work/snapshot/dist/SOURCE.txt"; exit 1; }
for zip in "$work/snapshot/dist"/*.zip; do
    unzip -p "$zip" README.md | grep -qF "the repository was not given" \
        || { echo "$(basename "$zip")'s README does not say the repository was not given"; exit 1; }
done
grep -q 'the exes and MSIs are not signed' "$work/snapshot.log" || { echo "an unsigned build did not say so"; exit 1; }
echo "past v$version: the snapshot $snapshot, its SOURCE.txt saying: $(head -1 "$work/snapshot/dist/SOURCE.txt");" \
     "$(grep '^repository' "$work/snapshot/dist/SOURCE.txt"); unsigned, saying so"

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
Clone "$work/lacking" "v$version"
sed -i "s/^## $version /## 0.0.0 /" "$work/lacking/CHANGELOG.md"
Commit "$work/lacking" "CHANGELOG.md without a section for $version"
Refused lacking "of a version without a changelog section" "CHANGELOG.md has no section for $version"

# At the tag, an entry left under "Unreleased" (the tag moved in the clone).
Clone "$work/unreleased" "v$version"
sed -i '/^## Unreleased$/,/^## [0-9]/{/^Nothing yet[.]$/d}' "$work/unreleased/CHANGELOG.md"
sed -i '/^## Unreleased$/a\\n- A change listed under no version.' "$work/unreleased/CHANGELOG.md"
Commit "$work/unreleased" "CHANGELOG.md with an entry under Unreleased"
git -C "$work/unreleased" tag -f "v$version" > /dev/null
Refused unreleased "at its tag with an entry under Unreleased" "CHANGELOG.md's \"## Unreleased\" holds entries"

# A commit tagged for a version that is not the tree's.
Clone "$work/mistagged" "$past"
git -C "$work/mistagged" tag v9.9.9
Refused mistagged "tagged for another version" "is tagged v9.9.9, but CMakeLists.txt says $version"

# A guide whose example names another version's MSI.
Clone "$work/stale" "v$version"
sed -i "0,/brindlepost-$version-win64.msi/s//brindlepost-0.9.0-win64.msi/" "$work/stale/docs/deploying.md"
Commit "$work/stale" "docs/deploying.md names another version's MSI"
Refused stale "whose guide names another version's MSI" "the docs name another version than $version"
grep -qE '^docs/deploying.md:[0-9]+:brindlepost-0[.]9[.]0-$' "$work/stale.log" \
    || { echo "the refusal does not name the guide's line:"; cat "$work/stale.log"; exit 1; }

# A tree that differs from its commit, and one that is no git clone.
Clone "$work/uncommitted" "v$version"
printf '\nA line not committed.\n' >> "$work/uncommitted/README.md"
Refused uncommitted "from a tree that differs from its commit" "the tree differs from commit $released"
mkdir "$work/unversioned"
git -C "$source_repo" archive "$released" | tar -C "$work/unversioned" -xf -
Refused unversioned "from a tree that is no git clone" "not a git clone"
