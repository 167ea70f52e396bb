// Client-side engine loader: a host that does not link the engine library
// compiles this file and Veyrakon.cpp into its own program and loads the
// library by name. It depends on the C++ standard library and the dynamic
// loader only.
#include "Veyrakon"

#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace
{
typedef Renderer* (*CreateRendererFunc)(const std::string&);
typedef Audio* (*CreateAudioFunc)();
typedef Camera* (*CreateCameraFunc)();
typedef KeyboardInput* (*CreateKeyboardInputFunc)();
typedef Light* (*CreateLightFunc)(int);
typedef Material* (*CreateMaterialFunc)();
typedef Model* (*CreateModelFunc)(const std::string&, int&);
typedef MouseInput* (*CreateMouseInputFunc)();
typedef Scene* (*CreateSceneFunc)();
typedef Texture* (*CreateTextureFunc)(const std::string&, bool, bool, int, int);
typedef Texture* (*CreateTextureCubeFunc)(const std::string&, const std::string&, const std::string&,
                                          const std::string&, const std::string&, const std::string&);
typedef Texture* (*CreateRenderTextureFunc)(int, int);
typedef Texture* (*CreateRenderTextureCubeFunc)(int);
typedef Texture* (*CreateTextureFromAtlasFunc)(const std::string&, const std::string&, const std::string&);
typedef int (*RendererVersionFunc)();

// Shared by every Veyrakon_API object; filled by the last accepted load.
struct EntryPoints
{
    CreateRendererFunc createRenderer = nullptr;
    CreateAudioFunc createAudio = nullptr;
    CreateCameraFunc createCamera = nullptr;
    CreateKeyboardInputFunc createKeyboardInput = nullptr;
    CreateLightFunc createLight = nullptr;
    CreateMaterialFunc createMaterial = nullptr;
    CreateModelFunc createModel = nullptr;
    CreateMouseInputFunc createMouseInput = nullptr;
    CreateSceneFunc createScene = nullptr;
    CreateTextureFunc createTexture = nullptr;
    CreateTextureCubeFunc createTextureCube = nullptr;
    CreateRenderTextureFunc createRenderTexture = nullptr;
    CreateRenderTextureCubeFunc createRenderTextureCube = nullptr;
    CreateTextureFromAtlasFunc createTextureFromAtlas = nullptr;
    RendererVersionFunc rendererVersion = nullptr;
};

EntryPoints entryPoints;
// The library the table points into; null while the table is empty.
void* tableModule = nullptr;

const int requiredVersion = 23;

typedef void* (*ProcessStateFunc)();
}

// With the node code (Veyrakon.cpp, which a host that loads the library
// compiles too): has this program's copy of the node code use the record of
// process-wide state that the library's VeyrakonProcessState hands out.
bool VeyrakonUseProcessState(void* state);

namespace
{
// A modal box would block a host that has no display, so the default handler
// writes the message to standard error.
void DefaultMessageBox(const char* title, const char* text, int /*icon*/)
{
    std::fprintf(stderr, "%s: %s\n", title, text);
    std::fflush(stderr);
}

Veyrakon_API::MessageBoxHandler messageBox = DefaultMessageBox;

template <typename T>
T Resolve(void* module, const char* name)
{
    // POSIX guarantees that a dlsym result converts to a function pointer.
    return reinterpret_cast<T>(dlsym(module, name));
}

template <typename T>
bool Resolved(T entryPoint, const char* name)
{
    if (entryPoint == nullptr)
    {
        std::fprintf(stderr, "Veyrakon_API: %s was not resolved from the engine library!\n", name);
        return false;
    }
    return true;
}

bool HasLibrarySuffix(const std::string& name)
{
    return name.find(".dll") != std::string::npos || name.find(".so") != std::string::npos ||
           name.find(".dylib") != std::string::npos;
}

// Every living object's hold on a library, so the table can tell whether
// anyone still holds the library it points into. Plain pointers: nothing here
// runs a destructor at exit, whatever order a host's own globals go in.
struct Hold
{
    void* module = nullptr;
    Hold* previous = nullptr;
    Hold* next = nullptr;
};

Hold* holds = nullptr;

bool ModuleIsHeld(const void* module)
{
    for (const Hold* h = holds; h; h = h->next)
    {
        if (h->module == module)
        {
            return true;
        }
    }
    return false;
}

// Closes a library that an object no longer holds. The table is emptied with
// the last hold on the library that filled it (dlopen hands out one handle
// per library, however often it is opened), before the library is closed, so
// a forwarder never calls into a library that is gone.
void Drop(void* module)
{
    if (!module)
    {
        return;
    }
    if (module == tableModule && !ModuleIsHeld(module))
    {
        entryPoints = EntryPoints();
        tableModule = nullptr;
    }
    dlclose(module);
}
}

struct Veyrakon_API::Impl : Hold
{
};

Veyrakon_API::Veyrakon_API() : impl(new Impl())
{
    impl->next = holds;
    if (holds)
    {
        holds->previous = impl.get();
    }
    holds = impl.get();
}

Veyrakon_API::~Veyrakon_API()
{
    if (impl->previous)
    {
        impl->previous->next = impl->next;
    }
    else
    {
        holds = impl->next;
    }
    if (impl->next)
    {
        impl->next->previous = impl->previous;
    }
    Drop(impl->module);
}

void Veyrakon_API::SetMessageBoxHandler(MessageBoxHandler handler)
{
    messageBox = handler ? handler : DefaultMessageBox;
}

int Veyrakon_API::LoadEngineLibrary(const std::string& libraryName)
{
    std::string pathWithExtension = libraryName;
    if (!HasLibrarySuffix(pathWithExtension))
    {
        pathWithExtension += ".so";
    }

    std::ifstream apiFile(pathWithExtension.c_str(), std::ios::in | std::ios::binary);
    if (!apiFile.is_open())
    {
        std::fprintf(stderr, "DLL not found: %s\n", pathWithExtension.c_str());
        messageBox("Error", "Could not find engine DLL!", IconError);
        return VK_DLL_NOT_FOUND;
    }

    // The file checked above is the file loaded: a bare name would otherwise
    // send the dynamic linker searching its own directories.
    const std::string loadPath =
        pathWithExtension.find('/') == std::string::npos ? "./" + pathWithExtension : pathWithExtension;
    dlerror();
    void* module = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
    {
        const char* reason = dlerror();
        std::fprintf(stderr, "LoadLibrary() failed with error: %s\n", reason ? reason : "unknown error");
        messageBox("Error", "Engine DLL found but LoadLibraryA() failed!", IconOk);
        return VK_CLASS_FACTORY_NOT_FOUND;
    }

    // The new library is resolved on the side: until it is accepted, the
    // object keeps its earlier library and the table its entry points, and a
    // refused library is closed again.
    EntryPoints e;
    e.createRenderer = Resolve<CreateRendererFunc>(module, "CreateRenderer");
    e.createAudio = Resolve<CreateAudioFunc>(module, "CreateAudio");
    e.createCamera = Resolve<CreateCameraFunc>(module, "CreateCamera");
    e.createKeyboardInput = Resolve<CreateKeyboardInputFunc>(module, "CreateKeyboardInput");
    e.createLight = Resolve<CreateLightFunc>(module, "CreateLight");
    e.createMaterial = Resolve<CreateMaterialFunc>(module, "CreateMaterial");
    e.createModel = Resolve<CreateModelFunc>(module, "CreateModel");
    e.createMouseInput = Resolve<CreateMouseInputFunc>(module, "CreateMouseInput");
    e.createScene = Resolve<CreateSceneFunc>(module, "CreateScene");
    e.createTexture = Resolve<CreateTextureFunc>(module, "CreateTexture");
    e.createTextureCube = Resolve<CreateTextureCubeFunc>(module, "CreateTextureCube");
    e.createRenderTexture = Resolve<CreateRenderTextureFunc>(module, "CreateRenderTexture");
    e.createRenderTextureCube = Resolve<CreateRenderTextureCubeFunc>(module, "CreateRenderTextureCube");
    e.createTextureFromAtlas = Resolve<CreateTextureFromAtlasFunc>(module, "CreateTextureFromAtlas");
    e.rendererVersion = Resolve<RendererVersionFunc>(module, "RendererVersion");

    if (!e.rendererVersion)
    {
        dlclose(module);
        std::fprintf(stderr, "Could not load method RendererVersion from DLL!\n");
        messageBox("Error", "Could not load method RendererVersion from engine DLL!", IconOk);
        return VK_CLASS_FACTORY_NOT_FOUND;
    }
    if (e.rendererVersion() != requiredVersion)
    {
        dlclose(module);
        messageBox("Error", "Engine DLL version does not match Include/Veyrakon version!", IconOk);
        return VK_DLL_VERSION_MISMATCH;
    }

    // Accepted: the table moves to the new library first, then the earlier
    // library is let go (reloading the same library only drops one count).
    void* earlier = impl->module;
    impl->module = module;
    entryPoints = e;
    tableModule = module;
    // The library's nodes and this program's are one scene graph: the node
    // code compiled in here shares the library's current scene, destroy hook
    // and generator from now on. A library without the record (an older or
    // a stand-in one) leaves this program's own.
    if (const ProcessStateFunc processState = Resolve<ProcessStateFunc>(module, "VeyrakonProcessState"))
    {
        VeyrakonUseProcessState(processState());
    }
    Drop(earlier);
    return VK_NO_ERROR;
}

Renderer* Veyrakon_API::CreateRenderer(const std::string& assetPath)
{
    return Resolved(entryPoints.createRenderer, "CreateRenderer")
               ? entryPoints.createRenderer(assetPath)
               : nullptr;
}

Audio* Veyrakon_API::CreateAudio()
{
    return Resolved(entryPoints.createAudio, "CreateAudio") ? entryPoints.createAudio() : nullptr;
}

Camera* Veyrakon_API::CreateCamera()
{
    return Resolved(entryPoints.createCamera, "CreateCamera") ? entryPoints.createCamera() : nullptr;
}

KeyboardInput* Veyrakon_API::CreateKeyboardInput()
{
    return Resolved(entryPoints.createKeyboardInput, "CreateKeyboardInput")
               ? entryPoints.createKeyboardInput()
               : nullptr;
}

Light* Veyrakon_API::CreateLight(int lightType)
{
    return Resolved(entryPoints.createLight, "CreateLight")
               ? entryPoints.createLight(lightType)
               : nullptr;
}

Material* Veyrakon_API::CreateMaterial()
{
    return Resolved(entryPoints.createMaterial, "CreateMaterial")
               ? entryPoints.createMaterial()
               : nullptr;
}

Model* Veyrakon_API::CreateModel(const std::string& path, int& outErrorCode)
{
    if (!Resolved(entryPoints.createModel, "CreateModel"))
    {
        outErrorCode = VK_CLASS_FACTORY_NOT_FOUND;
        return nullptr;
    }
    return entryPoints.createModel(path, outErrorCode);
}

MouseInput* Veyrakon_API::CreateMouseInput()
{
    return Resolved(entryPoints.createMouseInput, "CreateMouseInput")
               ? entryPoints.createMouseInput()
               : nullptr;
}

Texture* Veyrakon_API::CreateRenderTexture(int width, int height)
{
    return Resolved(entryPoints.createRenderTexture, "CreateRenderTexture")
               ? entryPoints.createRenderTexture(width, height)
               : nullptr;
}

Texture* Veyrakon_API::CreateRenderTextureCube(int size)
{
    return Resolved(entryPoints.createRenderTextureCube, "CreateRenderTextureCube")
               ? entryPoints.createRenderTextureCube(size)
               : nullptr;
}

Scene* Veyrakon_API::CreateScene()
{
    return Resolved(entryPoints.createScene, "CreateScene") ? entryPoints.createScene() : nullptr;
}

Texture* Veyrakon_API::CreateTexture(const std::string& path, bool mipmaps, bool sRGB, int wrap, int filter)
{
    return Resolved(entryPoints.createTexture, "CreateTexture")
               ? entryPoints.createTexture(path, mipmaps, sRGB, wrap, filter)
               : nullptr;
}

Texture* Veyrakon_API::CreateTextureCube(const std::string& negX, const std::string& posX, const std::string& negY,
                                         const std::string& posY, const std::string& posZ, const std::string& negZ)
{
    return Resolved(entryPoints.createTextureCube, "CreateTextureCube")
               ? entryPoints.createTextureCube(negX, posX, negY, posY, posZ, negZ)
               : nullptr;
}

Texture* Veyrakon_API::CreateTextureFromAtlas(const std::string& imagePath, const std::string& atlasPath,
                                              const std::string& name)
{
    return Resolved(entryPoints.createTextureFromAtlas, "CreateTextureFromAtlas")
               ? entryPoints.createTextureFromAtlas(imagePath, atlasPath, name)
               : nullptr;
}
