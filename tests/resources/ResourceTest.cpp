// Reads the version information and the manifest back out of a built
// shipped exe through the platform's own resource functions, as the
// file's Properties dialog and the loader would. The original file name
// must be the exe's own; the description is the one given, by default the
// project's (brindlepost.exe's).
//
//   resource_tests.exe PATH\TO\EXE [DESCRIPTION] [GoogleTest flags]
#include "tests/e2e/Process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

std::string Exe;
std::string Description = BRINDLEPOST_DESCRIPTION;

const std::string& ExePath()
{
    return Exe;
}

// The file's name as shipped: what follows the last separator, in lower case.
std::string FileName(const std::string& path)
{
    std::string name = path.substr(path.find_last_of("\\/") + 1);
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return name;
}

std::vector<char> VersionBlock()
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(ExePath().c_str(), &ignored);
    std::vector<char> block(size);
    if (size == 0 || GetFileVersionInfoA(ExePath().c_str(), 0, size, block.data()) == FALSE) {
        ADD_FAILURE() << "no version information in " << ExePath() << ": " << GetLastError();
        block.clear();
    }
    return block;
}

std::string StringValue(std::vector<char>& block, const char* name)
{
    const std::string key = std::string(R"(\StringFileInfo\040904B0\)") + name;
    void* value = nullptr;
    UINT length = 0;
    if (block.empty() || VerQueryValueA(block.data(), key.c_str(), &value, &length) == FALSE) {
        return "(missing)";
    }
    return {static_cast<const char*>(value)};
}

TEST(VersionResource, FixedVersionIsTheProjectVersion)
{
    std::vector<char> block = VersionBlock();
    ASSERT_FALSE(block.empty());
    void* value = nullptr;
    UINT length = 0;
    ASSERT_NE(VerQueryValueA(block.data(), "\\", &value, &length), FALSE);
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    const DWORD major = BRINDLEPOST_VERSION_MAJOR;
    const DWORD minor = BRINDLEPOST_VERSION_MINOR;
    const DWORD patch = BRINDLEPOST_VERSION_PATCH;
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDU);
    EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, (major << 16) | minor);
    EXPECT_EQ(fixed->dwProductVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwFileType, 1U); // VFT_APP, whose header spelling is 1L
}

TEST(VersionResource, StringsNameTheProductAndItsVersion)
{
    std::vector<char> block = VersionBlock();
    EXPECT_EQ(StringValue(block, "ProductName"), "Brindlepost");
    EXPECT_EQ(StringValue(block, "FileVersion"), BRINDLEPOST_VERSION);
    EXPECT_EQ(StringValue(block, "ProductVersion"), BRINDLEPOST_VERSION);
    EXPECT_EQ(StringValue(block, "OriginalFilename"), FileName(ExePath()));
    EXPECT_EQ(StringValue(block, "FileDescription"), Description);
}

BOOL CALLBACK CountName(HMODULE /*module*/, LPCSTR /*type*/, LPSTR /*name*/, LONG_PTR count)
{
    ++*reinterpret_cast<int*>(count); // NOLINT(performance-no-int-to-ptr): the callback's context
    return TRUE;
}

// Resource types and names are small integers passed as pointers: the
// platform's MAKEINTRESOURCE convention.
// NOLINTBEGIN(performance-no-int-to-ptr)
TEST(Manifest, OneManifestRunsAsInvokerAndNamesWindows7To11)
{
    HMODULE module = LoadLibraryExA(ExePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << GetLastError();
    int manifests = 0;
    EnumResourceNamesA(module, MAKEINTRESOURCEA(24), CountName, reinterpret_cast<LONG_PTR>(&manifests));
    EXPECT_EQ(manifests, 1);

    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(resource, nullptr) << GetLastError();
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, resource)));
    const std::string manifest(bytes, SizeofResource(module, resource));
    FreeLibrary(module);

    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos) << manifest;
    const char* const supportedOs[] = {
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", // Windows 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", // Windows 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", // Windows 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", // Windows 10 and 11
    };
    for (const char* id : supportedOs) {
        EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + id + "\"/>"), std::string::npos)
            << id;
    }
}
// NOLINTEND(performance-no-int-to-ptr)

} // namespace

int main(int argc, char* argv[])
{
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2 && !GTEST_FLAG_GET(list_tests)) {
        (void)std::fprintf(stderr, "usage: resource_tests PATH\\TO\\EXE [DESCRIPTION] [GoogleTest flags]\n");
        return 2;
    }
    if (argc >= 2) {
        Exe = WindowsPath(argv[1]);
    }
    if (argc >= 3) {
        Description = argv[2];
    }
    return RUN_ALL_TESTS();
}
