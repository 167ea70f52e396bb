// A stand-in engine library for the loader tests. Built once per version
// (STUB_VERSION), once without RendererVersion. Only the version-23 builds
// export factories: all of them, or CreateScene alone (STUB_ONLY_SCENE). Each
// returns a made-up address that encodes its arguments, so a test sees
// exactly what reached the export. The addresses are never dereferenced.
#include "Veyrakon"

#include <cstdint>

namespace
{
template <typename T>
T* Token(uintptr_t value)
{
    return reinterpret_cast<T*>(value);
}
}

extern "C"
{
#ifdef STUB_VERSION
VK_EXPORT int RendererVersion()
{
    return STUB_VERSION;
}
#endif

#if defined(STUB_VERSION) && STUB_VERSION == 23
VK_EXPORT Scene* CreateScene() { return Token<Scene>(0x90000); }
#endif

#if defined(STUB_VERSION) && STUB_VERSION == 23 && !defined(STUB_ONLY_SCENE)
VK_EXPORT Renderer* CreateRenderer(const std::string& assetPath)
{
    return Token<Renderer>(0x10000 + assetPath.size());
}
VK_EXPORT Audio* CreateAudio() { return Token<Audio>(0x20000); }
VK_EXPORT Camera* CreateCamera() { return Token<Camera>(0x30000); }
VK_EXPORT KeyboardInput* CreateKeyboardInput() { return Token<KeyboardInput>(0x40000); }
VK_EXPORT Light* CreateLight(int lightType) { return Token<Light>(0x50000 + lightType); }
VK_EXPORT Material* CreateMaterial() { return Token<Material>(0x60000); }
VK_EXPORT Model* CreateModel(const std::string& path, int& outErrorCode)
{
    outErrorCode = 40 + static_cast<int>(path.size());
    return Token<Model>(0x70000 + path.size());
}
VK_EXPORT MouseInput* CreateMouseInput() { return Token<MouseInput>(0x80000); }
VK_EXPORT Texture* CreateTexture(const std::string& path, bool mipmaps, bool sRGB, int wrap, int filter)
{
    return Token<Texture>(0xA0000 + path.size() * 0x1000 + mipmaps * 0x100 + sRGB * 0x10 + wrap * 4 + filter);
}
VK_EXPORT Texture* CreateTextureCube(const std::string& negX, const std::string& posX, const std::string& negY,
                                     const std::string& posY, const std::string& posZ, const std::string& negZ)
{
    // The face order matters: each face's name length lands in its own digit.
    return Token<Texture>(0xB000000 + negX.size() * 0x100000 + posX.size() * 0x10000 + negY.size() * 0x1000 +
                          posY.size() * 0x100 + posZ.size() * 0x10 + negZ.size());
}
VK_EXPORT Texture* CreateRenderTexture(int width, int height)
{
    return Token<Texture>(0xC000000 + width * 0x1000 + height);
}
VK_EXPORT Texture* CreateRenderTextureCube(int size) { return Token<Texture>(0xD0000 + size); }
VK_EXPORT Texture* CreateTextureFromAtlas(const std::string& imagePath, const std::string& atlasPath,
                                          const std::string& name)
{
    return Token<Texture>(0xE0000 + imagePath.size() * 0x100 + atlasPath.size() * 0x10 + name.size());
}
#endif
}
