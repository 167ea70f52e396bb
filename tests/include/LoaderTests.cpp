// The client-side engine loader as a host uses it: stand-in libraries with
// versions 22, 23 and 24 and one without RendererVersion, a file that is not
// a library, and the real engine library.
#include "Veyrakon"
#include "support/CaptureStdout.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// One message box as the handler received it. The strings copy the handler's char pointers, so a
// record stays readable after the call that raised the box has returned.
struct Box
{
    std::string title;
    std::string text;
    int icon;
};

// Lives at file level because the handler is a plain function with no context argument to carry a
// fixture through. SetUp empties it once per test, so a test that loops over cases must clear it
// itself.
std::vector<Box> boxes;

void RecordBox(const char* title, const char* text, int icon)
{
    boxes.push_back(Box{ title, text, icon });
}

struct Outcome
{
    int code;
    std::string err; // standard error
};

// Runs one load with descriptor 2 captured for just that call. Box texts normally reach the boxes
// list through the handler, so err holds what the loader wrote itself. Nothing is asserted here,
// which leaves callers free to expect a failure.
Outcome Load(Veyrakon_API& api, const std::string& name)
{
    CaptureOutput cap(2);
    const int code = api.LoadEngineLibrary(name);
    return Outcome{ code, cap.Take() };
}

// Overwrites an existing target. On failure copy_file throws, which GoogleTest reports as a
// failure of the running test.
void Copy(const std::string& from, const std::string& to)
{
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// The message box handler is static state of the loader, shared by all its objects, so it is
// installed before each test and put back to the default afterwards. Otherwise one test's choice
// would leak into the next.
class LoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        boxes.clear();
        Veyrakon_API::SetMessageBoxHandler(RecordBox);
    }
    void TearDown() override { Veyrakon_API::SetMessageBoxHandler(nullptr); }

    TempDir dir;
};

TEST_F(LoaderTest, ReturnCodesWithTheirLinesAndBoxes)
{
    // This file exists, so the load gets past the "not found" check and fails in the dynamic
    // loader instead: code 3, not 1.
    dir.Write("bogus.so", "this is not a shared library, only text with a library's name\n");
    const struct
    {
        std::string name;
        int code;
        // Empty, or ending in a newline, it is the complete expected text. Otherwise the rest is
        // the dynamic loader's own wording, which the table leaves open.
        std::string errPrefix; // what standard error starts with
        const char* box;       // null: no box
        int icon;
    } cases[] = {
        { dir.File("absent.so"), 1, "DLL not found: " + dir.File("absent.so") + "\n", "Could not find engine DLL!",
          Veyrakon_API::IconError },
        { dir.File("bogus.so"), 3, "LoadLibrary() failed with error: ", "Engine DLL found but LoadLibraryA() failed!",
          Veyrakon_API::IconOk },
        { STUB_NOVERSION, 3, "Could not load method RendererVersion from DLL!\n",
          "Could not load method RendererVersion from engine DLL!", Veyrakon_API::IconOk },
        { STUB_V22, 4, "", "Engine DLL version does not match Include/Veyrakon version!", Veyrakon_API::IconOk },
        { STUB_V24, 4, "", "Engine DLL version does not match Include/Veyrakon version!", Veyrakon_API::IconOk },
        { STUB_V23, 0, "", nullptr, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, not per row. Without this the second row would
        // already count two boxes.
        boxes.clear();
        Veyrakon_API api;
        const Outcome got = Load(api, c.name);
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.err.substr(0, c.errPrefix.size()), c.errPrefix) << got.err;
        // The empty test has to come first, since back() on an empty string is undefined.
        // "LoadLibrary() failed with error: " ends in a space, so that row stops at the prefix
        // comparison.
        if (c.errPrefix.empty() || c.errPrefix.back() == '\n')
        {
            EXPECT_EQ(got.err, c.errPrefix); // the whole of it
        }
        // Must be an ASSERT: boxes[0] is read below and would be out of range if no box had been
        // recorded.
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
        if (c.box)
        {
            EXPECT_EQ(boxes[0].title, "Error");
            EXPECT_EQ(boxes[0].text, c.box);
            EXPECT_EQ(boxes[0].icon, c.icon);
        }
    }
}

TEST_F(LoaderTest, NotALibraryReportsTheLoadersReason)
{
    dir.Write("bogus.so", "text");
    Veyrakon_API api;
    const Outcome got = Load(api, dir.File("bogus.so"));
    EXPECT_EQ(got.code, 3);
    // One line: the prefix, then the dynamic loader's own text, which names the file.
    EXPECT_EQ(got.err.rfind("LoadLibrary() failed with error: " + dir.File("bogus.so"), 0), 0u) << got.err;
    // The first newline is also the last character, so there is exactly one line. Empty output
    // would pass this comparison too, because both sides wrap to npos; the prefix check above
    // rules that out.
    EXPECT_EQ(got.err.find('\n'), got.err.size() - 1) << got.err;
}

TEST_F(LoaderTest, SuffixIsAddedOnlyWhenNoLibrarySuffixOccursAnywhere)
{
    // Puts ".so" into the path of a file whose own name has no suffix. The rows rely on the
    // temporary directory's path containing none of the library suffixes itself, or "engine" and
    // "missing" would stay unchanged.
    std::filesystem::create_directory(dir.File("sub.so"));
    // The copies are all the version-23 build, so a load that finds its file returns 0 and the
    // rows differ in name handling alone.
    Copy(STUB_V23, dir.File("engine.so"));
    Copy(STUB_V23, dir.File("engine.dllpack"));
    Copy(STUB_V23, dir.File("engine.so.1"));
    Copy(STUB_V23, dir.File("sub.so/engine"));
    const struct
    {
        std::string name;
        int code;
        std::string tried; // the path named by "DLL not found: " when code is 1
    } cases[] = {
        { dir.File("engine"), 0, "" },                         // ".so" appended
        { dir.File("engine.dllpack"), 0, "" },                 // ".dll" inside: unchanged
        { dir.File("engine.so.1"), 0, "" },                    // not a suffix test
        { dir.File("sub.so/engine"), 0, "" },                  // a directory's ".so" counts too
        { dir.File("missing"), 1, dir.File("missing.so") },
        { dir.File("missing.dylib"), 1, dir.File("missing.dylib") },
        { dir.File("missing.dll"), 1, dir.File("missing.dll") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Veyrakon_API api;
        const Outcome got = Load(api, c.name);
        EXPECT_EQ(got.code, c.code) << got.err;
        // A load that succeeds must write nothing at all, so the expected text is empty for code
        // 0.
        EXPECT_EQ(got.err, c.code == 1 ? "DLL not found: " + c.tried + "\n" : "");
    }
}

// dlopen searches the system's library directories when a name has no slash. The test pins down
// that a bare name means the file in the current directory, both for the existence check and for
// the load itself.
TEST_F(LoaderTest, BareNameLoadsTheFileThatWasCheckedNotOneFromTheSearchPath)
{
    // The working directory belongs to the whole process, so it has to be restored for the tests
    // that follow.
    const std::string previous = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    Copy(STUB_V23, dir.File("engine.so"));
    // Stands in for the C library under its system name: only this file may be tried.
    dir.Write("libc.so.6", "not the C library");
    // Declared outside the block so the results can be checked after the directory is restored. A
    // fatal assertion before that would return early and leave the process in the temporary
    // directory.
    Outcome bare, shadowed, systemOnly;
    {
        Veyrakon_API api;
        bare = Load(api, "engine");
        shadowed = Load(api, "libc.so.6");
        systemOnly = Load(api, "libm.so.6"); // in the system's directories, not here
    }
    ASSERT_EQ(chdir(previous.c_str()), 0);

    EXPECT_EQ(bare.code, 0) << bare.err;
    EXPECT_EQ(shadowed.code, 3);
    // Code 3 alone would not settle it: the real C library would load and then lack
    // RendererVersion, which is also 3. This message shows that the text file was the one handed
    // to the dynamic loader.
    EXPECT_EQ(shadowed.err.rfind("LoadLibrary() failed with error: ", 0), 0u) << shadowed.err;
    // A search by bare name could find the maths library in the system's directories. Code 1 shows
    // that the existence check looked in the current directory and that no search followed.
    EXPECT_EQ(systemOnly.code, 1);
    EXPECT_EQ(systemOnly.err, "DLL not found: libm.so.6\n");
}

// Every forwarder, with the token the version-23 stand-in returns for its arguments.
struct Forward
{
    // Doubles as the name expected in the "was not resolved" line, so it must match the
    // forwarder's name exactly.
    const char* name;
    // Returns void* so that one table can hold forwarders with different result types. CreateModel
    // has an out parameter to check as well, so the two helpers below call it separately.
    std::function<void*(Veyrakon_API&)> call;
    uintptr_t token;
};

const std::vector<Forward>& Forwards()
{
    static const std::vector<Forward> all = {
        { "CreateRenderer", [](Veyrakon_API& a) -> void* { return a.CreateRenderer("assets/"); }, 0x10007 },
        { "CreateAudio", [](Veyrakon_API& a) -> void* { return a.CreateAudio(); }, 0x20000 },
        { "CreateCamera", [](Veyrakon_API& a) -> void* { return a.CreateCamera(); }, 0x30000 },
        { "CreateKeyboardInput", [](Veyrakon_API& a) -> void* { return a.CreateKeyboardInput(); }, 0x40000 },
        { "CreateLight", [](Veyrakon_API& a) -> void* { return a.CreateLight(2); }, 0x50002 },
        { "CreateMaterial", [](Veyrakon_API& a) -> void* { return a.CreateMaterial(); }, 0x60000 },
        { "CreateMouseInput", [](Veyrakon_API& a) -> void* { return a.CreateMouseInput(); }, 0x80000 },
        { "CreateScene", [](Veyrakon_API& a) -> void* { return a.CreateScene(); }, 0x90000 },
        { "CreateTexture", [](Veyrakon_API& a) -> void* { return a.CreateTexture("ab.png", true, false, 1, 3); },
          0xA0000 + 6 * 0x1000 + 0x100 + 4 + 3 },
        { "CreateTextureCube",
          [](Veyrakon_API& a) -> void* { return a.CreateTextureCube("1", "22", "333", "4444", "55555", "666666"); },
          0xB123456 },
        { "CreateRenderTexture", [](Veyrakon_API& a) -> void* { return a.CreateRenderTexture(0x200, 0x100); },
          0xC200100 },
        { "CreateRenderTextureCube", [](Veyrakon_API& a) -> void* { return a.CreateRenderTextureCube(64); },
          0xD0040 },
        { "CreateTextureFromAtlas",
          [](Veyrakon_API& a) -> void* { return a.CreateTextureFromAtlas("a.png", "a.xml", "rock"); }, 0xE0554 },
    };
    return all;
}

// Every forwarder reaches the version-23 stand-in.
void ExpectFullStubForwarders(Veyrakon_API& api)
{
    for (const Forward& f : Forwards())
    {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(f.call(api)), f.token) << f.name;
    }
    int error = 0;
    // "model.bin" has nine characters: the token is 0x70000 + 9 and the error code 40 + 9 = 49.
    // Since error starts at 0, the 49 shows that the reference reached the export.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(api.CreateModel("model.bin", error)), 0x70009u);
    EXPECT_EQ(error, 49);
}

// Every forwarder finds an empty entry point and says so.
void ExpectUnresolvedForwarders(Veyrakon_API& api)
{
    for (const Forward& f : Forwards())
    {
        // A new capture per forwarder, so Take returns the line of this one call.
        CaptureOutput cap(2);
        EXPECT_EQ(f.call(api), nullptr) << f.name;
        EXPECT_EQ(cap.Take(), std::string("Veyrakon_API: ") + f.name + " was not resolved from the engine library!\n");
    }
    int error = 0;
    CaptureOutput cap(2);
    EXPECT_EQ(api.CreateModel("model.bin", error), nullptr);
    // No export runs here, so the forwarder itself has to fill the out parameter; it goes from 0
    // to 3.
    EXPECT_EQ(error, 3);
    EXPECT_EQ(cap.Take(), "Veyrakon_API: CreateModel was not resolved from the engine library!\n");
}

// Whether the process has the library mapped, without loading it.
bool IsLoaded(const char* path)
{
    // With RTLD_NOLOAD dlopen returns a handle if the library is already resident and null
    // otherwise.
    void* module = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (module)
    {
        // A successful dlopen adds a reference even with RTLD_NOLOAD. Without this call the check
        // itself would keep the library mapped, and later checks for its removal would fail.
        dlclose(module);
    }
    return module != nullptr;
}

TEST_F(LoaderTest, ForwardersReturnWhatTheExportsReturn)
{
    Veyrakon_API api;
    ASSERT_EQ(Load(api, STUB_V23).code, 0);
    ExpectFullStubForwarders(api);
}

TEST_F(LoaderTest, ForwardersOfAnObjectThatNeverLoadedReturnNullAndSayWhy)
{
    {
        // Fills the shared entry points, then takes its library with it.
        Veyrakon_API first;
        ASSERT_EQ(Load(first, STUB_V23).code, 0);
    }
    // Proves that the first object really released its library, so the unresolved forwarders below
    // cannot be reaching code that is still mapped.
    EXPECT_FALSE(IsLoaded(STUB_V23));
    Veyrakon_API api;
    ExpectUnresolvedForwarders(api);
}

// A load that fails at any stage must leave the entry points and the held library as they were,
// and must let go of whatever it had opened itself.
TEST_F(LoaderTest, RefusedLoadLeavesTheEarlierLibraryInPlace)
{
    dir.Write("bogus.so", "text");
    const struct
    {
        std::string name;
        int code;
        const char* refused; // a library that must not stay loaded, or null
    } cases[] = {
        { STUB_V22, 4, STUB_V22 },
        { STUB_V24, 4, STUB_V24 },
        { STUB_NOVERSION, 3, STUB_NOVERSION },
        { dir.File("bogus.so"), 3, nullptr },
        { dir.File("absent.so"), 1, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Veyrakon_API api;
        ASSERT_EQ(Load(api, STUB_V23).code, 0);
        EXPECT_EQ(Load(api, c.name).code, c.code);
        EXPECT_TRUE(IsLoaded(STUB_V23));
        if (c.refused)
        {
            EXPECT_FALSE(IsLoaded(c.refused));
        }
        ExpectFullStubForwarders(api);
    }
}

TEST_F(LoaderTest, AcceptedLoadReplacesTheEarlierLibrary)
{
    Veyrakon_API api;
    ASSERT_EQ(Load(api, STUB_V23).code, 0);
    // The same library again: still one library, still usable.
    ASSERT_EQ(Load(api, STUB_V23).code, 0);
    ExpectFullStubForwarders(api);

    // This build also reports version 23, so it is accepted, but it is a separate library with
    // CreateScene alone.
    ASSERT_EQ(Load(api, STUB_V23_SCENE_ONLY).code, 0);
    EXPECT_FALSE(IsLoaded(STUB_V23));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(api.CreateScene()), 0x90000u);
    CaptureOutput cap(2);
    // Both builds return 0x90000 for the scene, so this call is what tells them apart. An entry
    // left over from the earlier library would point into unmapped code; it must be null instead.
    EXPECT_EQ(api.CreateAudio(), nullptr);
    EXPECT_EQ(cap.Take(), "Veyrakon_API: CreateAudio was not resolved from the engine library!\n");
}

// The entry points are shared: they stay while any object holds the library
// they came from, and go with its last holder.
TEST_F(LoaderTest, EntryPointsLastAsLongAsTheirLibrary)
{
    {
        SCOPED_TRACE("both objects load one library");
        // Held by pointer so the test can choose the order in which the two objects go.
        auto first = std::make_unique<Veyrakon_API>();
        auto second = std::make_unique<Veyrakon_API>();
        ASSERT_EQ(Load(*first, STUB_V23).code, 0);
        ASSERT_EQ(Load(*second, STUB_V23).code, 0);
        // Two objects hold the library, so losing one must neither unmap it nor empty the shared
        // table.
        first.reset();
        EXPECT_TRUE(IsLoaded(STUB_V23));
        ExpectFullStubForwarders(*second);
        second.reset();
        EXPECT_FALSE(IsLoaded(STUB_V23));
        Veyrakon_API fresh;
        ExpectUnresolvedForwarders(fresh);
    }
    {
        SCOPED_TRACE("the object that loaded last goes first");
        Veyrakon_API first;
        ASSERT_EQ(Load(first, STUB_V23).code, 0);
        {
            Veyrakon_API second;
            ASSERT_EQ(Load(second, STUB_V23_SCENE_ONLY).code, 0);
        }
        EXPECT_FALSE(IsLoaded(STUB_V23_SCENE_ONLY));
        EXPECT_TRUE(IsLoaded(STUB_V23));
        // The table came from the library that went; loading again refills it.
        ExpectUnresolvedForwarders(first);
        ASSERT_EQ(Load(first, STUB_V23).code, 0);
        ExpectFullStubForwarders(first);
    }
    {
        SCOPED_TRACE("the object that loaded first goes first");
        // Declared outside the inner block so that it outlives first. It also loads last, so the
        // table comes from its library.
        Veyrakon_API second;
        {
            Veyrakon_API first;
            ASSERT_EQ(Load(first, STUB_V23_SCENE_ONLY).code, 0);
            ASSERT_EQ(Load(second, STUB_V23).code, 0);
        }
        EXPECT_FALSE(IsLoaded(STUB_V23_SCENE_ONLY));
        // An object that goes with a different library must not clear entries it did not supply.
        ExpectFullStubForwarders(second);
    }
}

TEST_F(LoaderTest, MissingFactoriesDoNotStopALoadOnlyTheirForwarders)
{
    Veyrakon_API api;
    const Outcome got = Load(api, STUB_V23_SCENE_ONLY);
    EXPECT_EQ(got.code, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(api.CreateScene()), 0x90000u);
    CaptureOutput cap(2);
    EXPECT_EQ(api.CreateAudio(), nullptr);
    EXPECT_EQ(cap.Take(), "Veyrakon_API: CreateAudio was not resolved from the engine library!\n");
}

TEST_F(LoaderTest, DefaultMessageBoxWritesToStandardErrorAndReturns)
{
    // Undoes the handler that SetUp installed, so the default one is under test.
    Veyrakon_API::SetMessageBoxHandler(nullptr);
    Veyrakon_API api;
    const Outcome missing = Load(api, dir.File("absent"));
    EXPECT_EQ(missing.code, 1);
    // The loader's own line comes first, then the default box as "title: text" on a line of its
    // own. The missing name shows the appended ".so".
    EXPECT_EQ(missing.err, "DLL not found: " + dir.File("absent.so") + "\nError: Could not find engine DLL!\n");
    const Outcome wrong = Load(api, STUB_V24);
    EXPECT_EQ(wrong.code, 4);
    EXPECT_EQ(wrong.err, "Error: Engine DLL version does not match Include/Veyrakon version!\n");
    EXPECT_TRUE(boxes.empty());
}

// The engine library stays mapped after its last loader object lets go (its
// renderer, device and its dependencies' threads live until the process
// ends); the loader still empties its table as it does for any library.
TEST_F(LoaderTest, EngineLibraryStaysMappedAfterItsLastLoaderGoes)
{
    {
        Veyrakon_API api;
        ASSERT_EQ(Load(api, ENGINE_LIBRARY).code, 0);
    }
    EXPECT_TRUE(IsLoaded(ENGINE_LIBRARY));
    Veyrakon_API fresh;
    ExpectUnresolvedForwarders(fresh);
}

TEST_F(LoaderTest, RealEngineLibraryLoadsAndMakesInputAndAudio)
{
    Veyrakon_API api;
    const Outcome got = Load(api, ENGINE_LIBRARY);
    ASSERT_EQ(got.code, 0) << got.err;
    EXPECT_TRUE(boxes.empty());

    KeyboardInput* keyboard = api.CreateKeyboardInput();
    ASSERT_NE(keyboard, nullptr);
    EXPECT_FALSE(keyboard->IsKeyDown(KeyA));
    // A key code below the valid range must read as not pressed.
    EXPECT_FALSE(keyboard->IsKeyDown(-1));
    // The caller owns what the factories return, and deletes it while api still holds the library.
    delete keyboard;
    MouseInput* mouse = api.CreateMouseInput();
    ASSERT_NE(mouse, nullptr);
    EXPECT_FALSE(mouse->IsButtonDown(MouseButtonLeft));
    delete mouse;
    Audio* audio = api.CreateAudio();
    ASSERT_NE(audio, nullptr);
    EXPECT_FALSE(audio->IsMuted());
    delete audio; // before the library goes with the api object
}
}
