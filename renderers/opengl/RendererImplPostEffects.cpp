// Renderer post effects and their geometry: the full-screen quad, the skybox
// cube and the SSAO sample kernel; the blur, bloom, SSAO, tone-map and
// skybox passes.
#include "renderers/opengl/RendererImpl.hpp"

#include "Veyrakon"
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/GfxDevice.hpp"

#include <epoxy/gl.h>

#include <cmath>

// Builds the fixed meshes and sample directions for the post effects, then runs the passes that
// turn the finished scene targets into the picture on screen. Most of these passes work alike: the
// input goes through ResolvedForSampling, a target is set, a program gets its textures and
// matrices, and DrawFullScreenQuad covers the target. RenderBloom leaves its result in BloomBlurV
// and RenderSSAO in SSAOBlur; ToneMap reads both along with Hdr, so it has to run last. Two dirty
// flags link the effects to ClearDisabledEffects, which wipes the result of an effect that has
// been switched off. The passes leave their target bound, and the blurs rely on the caller for
// depth and blend state.
void GenerateQuadBuffer(VertexBuffer& buffer)
{
    const Vec3 zero;
    const Vec4 none;
    const std::vector<Vertex> vertices = {
        Vertex(Vec3(-1, -1, 0), 0, 0, zero, none),
        Vertex(Vec3(1, -1, 0), 1, 0, zero, none),
        Vertex(Vec3(1, 1, 0), 1, 1, zero, none),
        Vertex(Vec3(-1, 1, 0), 0, 1, zero, none),
    };
    // Both triangles run counter-clockwise and share the diagonal from corner 0 to corner 2, so
    // the quad survives back-face culling.
    const std::vector<Face> faces = { Face(0, 1, 2), Face(2, 3, 0) };
    buffer.Generate(faces, vertices, std::vector<Influence>());
}

void GenerateSkybox(VertexBuffer& buffer)
{
    const Vec3 zero;
    const Vec4 none;
    // Half the edge: the cube is 100 units wide and its corners lie about 86.6 units from the
    // centre. RenderSkybox moves that centre to the camera.
    const float s = 50;
    const std::vector<Vertex> vertices = {
        Vertex(Vec3(-s, -s, s), 0, 0, zero, none),  Vertex(Vec3(s, -s, s), 0, 0, zero, none),
        Vertex(Vec3(s, -s, -s), 0, 0, zero, none),  Vertex(Vec3(-s, -s, -s), 0, 0, zero, none),
        Vertex(Vec3(-s, s, s), 0, 0, zero, none),   Vertex(Vec3(s, s, s), 0, 0, zero, none),
        Vertex(Vec3(s, s, -s), 0, 0, zero, none),   Vertex(Vec3(-s, s, -s), 0, 0, zero, none),
    };
    // Counter-clockwise seen from inside the cube.
    const std::vector<Face> faces = {
        Face(0, 4, 1), Face(4, 5, 1), Face(1, 5, 2), Face(2, 5, 6), Face(2, 6, 3), Face(3, 6, 7),
        Face(3, 7, 0), Face(0, 7, 4), Face(4, 7, 5), Face(5, 7, 6), Face(3, 0, 2), Face(2, 0, 1),
    };
    buffer.Generate(faces, vertices, std::vector<Influence>());
}

// Returns directions in the half space z >= 0, with lengths that grow with the index so that more
// samples fall near the centre. A count of zero or less gives an empty kernel.
std::vector<Vec3> GenerateSSAOKernel(int count)
{
    std::vector<Vec3> kernel;
    if (count <= 0)
    {
        return kernel;
    }
    kernel.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        // z first, then y, then x: the draw order of the generator is part of
        // what a seeded kernel looks like.
        const float z = RandomFloat(0, 1);
        const float y = RandomFloat(-1, 1);
        const float x = RandomFloat(-1, 1);
        Vec3 k = Vec3(x, y, z).Normalized();
        // With a count of 4, s runs 0, 0.25, 0.5, 0.75 and the lengths become 0.1, 0.156, 0.325
        // and 0.606. Since s stays below 1, no sample reaches the full length.
        const float s = static_cast<float>(i) / static_cast<float>(count);
        k = k * Lerp(0.1f, 1.0f, s * s);
        kernel.push_back(k);
    }
    return kernel;
}

// Blurs along one axis only; callers pair a horizontal and a vertical call to get a
// two-dimensional blur. Source and target must be different textures, because OpenGL leaves
// reading a texture while drawing into it undefined.
void RendererImpl::Blur(TextureImpl* source, TextureImpl* target, bool horizontal)
{
    CheckGLError("Blur begin");
    GfxDevice& device = GetGfxDevice();
    TextureImpl* input = ResolvedForSampling(source);
    device.SetRenderTarget(target, 0);
    // One texel of the target plus a sixth: the width serves both directions.
    const float t = 1.0f / static_cast<float>(target->GetWidth());
    // For a target 256 texels wide, t is 0.00390625 and the offset about 0.00456.
    const float offset = t + 0.16666657f * t;
    Shader& blur = builtins.GetShader(BuiltinShader::Blur);
    blur.Use();
    blur.SetVector3("texelOffset", horizontal ? Vec3(offset, 0, 0) : Vec3(0, offset, 0));
    blur.SetTexture("textureMap", input, 0);
    blur.SetMatrix("_ViewProjectionMatrix", identityMatrix.m);
    blur.SetMatrix("modelMatrix", identityMatrix.m);
    DrawFullScreenQuad(blur);
    blur.SetTexture("textureMap", input, 666);
    CheckGLError("Blur end");
}

void RendererImpl::RenderBloom()
{
    TextureImpl* hdr = &builtins.GetTarget(BuiltinTarget::Hdr);
    TextureImpl* blurH = &builtins.GetTarget(BuiltinTarget::BloomBlurH);
    TextureImpl* blurV = &builtins.GetTarget(BuiltinTarget::BloomBlurV);
    Blur(hdr, blurH, true);
    Blur(blurH, blurV, false);
    // Starts at 1 because the first round, the one that reads Hdr, is already done. With
    // bloomIterations at 3 there are six Blur calls in total; at 1 or less there are still two.
    for (int i = 1; i < bloomIterations; ++i)
    {
        Blur(blurV, blurH, true);
        Blur(blurH, blurV, false);
    }
    bloomResultDirty = true;
}

// Needs the DepthNormal target filled by RenderDepthAndNormals, and uses the projection that the
// last SetFrameCamera call left in the frame.
void RendererImpl::RenderSSAO(float fovDegrees)
{
    GfxDevice& device = GetGfxDevice();
    TextureImpl* depthNormal = ResolvedForSampling(&builtins.GetTarget(BuiltinTarget::DepthNormal));
    TextureImpl* ssaoTarget = &builtins.GetTarget(BuiltinTarget::SSAO);
    device.SetRenderTarget(ssaoTarget, 0);
    device.ClearColorAndDepth();
    Shader& ssao = builtins.GetShader(BuiltinShader::SSAO);
    ssao.Use();
    ssao.SetTexture("depthNormalMap", depthNormal, 0);
    ssao.SetTexture("noiseMap", &builtins.GetNoise(), 1);
    ssao.SetMatrix("_ProjectionMatrix", frame.projection.m);
    // The factor turns degrees into radians: a field of view of 90 gives a half angle of 0.7854
    // and a tangent of 1.
    ssao.SetFloat("uTanHalfFov", std::tan(fovDegrees * 0.5f * 0.017453292f));
    // Cast before dividing, as 1280 by 720 would otherwise give 1 instead of 1.778.
    ssao.SetFloat("uAspectRatio", static_cast<float>(GetWidth()) / static_cast<float>(GetHeight()));
    // Occlusion is a plain factor, not a colour, so it must not be sRGB-encoded on writing. The
    // setting stays off until the blur below is done too.
    device.SetSRGBWrite(false);
    DrawFullScreenQuad(ssao);
    ssao.SetTexture("depthNormalMap", depthNormal, 666);
    BlurSSAO(ssaoTarget, &builtins.GetTarget(BuiltinTarget::SSAOBlur));
    device.SetSRGBWrite(true);
    ssaoResultDirty = true;
}

void RendererImpl::BlurSSAO(TextureImpl* source, TextureImpl* target)
{
    CheckGLError("BlurSSAO begin");
    TextureImpl* input = ResolvedForSampling(source);
    GetGfxDevice().SetRenderTarget(target, 0);
    Shader& blur = builtins.GetShader(BuiltinShader::SSAOBlur);
    blur.Use();
    blur.SetTexture("textureMap", input, 0);
    blur.SetMatrix("_ViewProjectionMatrix", identityMatrix.m);
    blur.SetMatrix("modelMatrix", identityMatrix.m);
    DrawFullScreenQuad(blur);
    CheckGLError("BlurSSAO end");
}

void RendererImpl::ToneMap(bool effectTargetsOwned)
{
    PushGroupMarker("Tone map");
    GfxDevice& device = GetGfxDevice();
    TextureImpl* hdr = ResolvedForSampling(&builtins.GetTarget(BuiltinTarget::Hdr));
    TextureImpl* bloom = ResolvedForSampling(&builtins.GetTarget(BuiltinTarget::BloomBlurV));
    TextureImpl* occlusion = ResolvedForSampling(&builtins.GetTarget(BuiltinTarget::SSAOBlur));
    device.SetRenderTarget(nullptr, 0);
    // With both effects off and neither result left in its target, black
    // bloom and white occlusion add nothing: the variant that does not read
    // them gives the same picture for less work. The targets stay bound all
    // the same, for a tone map file that does not know the variant's define.
    Shader& plain = builtins.GetShader(BuiltinShader::ToneMapNoEffects);
    const bool effectsShowNothing = effectTargetsOwned && !bloomEnabled && !ssaoEnabled && !bloomResultDirty &&
                                    !ssaoResultDirty && plain.GetProgram() != 0;
    Shader& toneMap = effectsShowNothing ? plain : builtins.GetShader(BuiltinShader::ToneMap);
    toneMap.Use();
    toneMap.SetTexture("textureMap", hdr, 0);
    toneMap.SetTexture("bloomMap", bloom, 1);
    toneMap.SetTexture("ssaoMap", occlusion, 2);
    toneMap.SetMatrix("_ViewProjectionMatrix", identityMatrix.m);
    toneMap.SetMatrix("modelMatrix", identityMatrix.m);
    DrawFullScreenQuad(toneMap);
    toneMap.SetTexture("textureMap", hdr, 666);
    toneMap.SetTexture("bloomMap", bloom, 666);
    toneMap.SetTexture("ssaoMap", occlusion, 666);
    PopGroupMarker();
    device.SetDepthTest(GfxDevice::DepthLessOrEqualWrite);
}

void RendererImpl::RenderSkybox()
{
    CheckGLError("RenderSkybox begin");
    PushGroupMarker("Render skybox");
    GfxDevice& device = GetGfxDevice();
    Matrix44 model;
    // The cube travels with the camera, so moving through the scene never brings its walls nearer.
    model.Translate(frame.cameraPosition);
    Matrix44 modelView;
    Matrix44::Multiply(model, frame.view, modelView);
    Matrix44 modelViewProjection;
    Matrix44::Multiply(modelView, frame.projection, modelViewProjection);
    Shader& cubeMap = builtins.GetShader(BuiltinShader::CubeMap);
    cubeMap.Use();
    cubeMap.SetMatrix("modelViewProjection", modelViewProjection.m);
    cubeMap.SetTexture("textureMap", frame.skybox, 0);
    cubeMap.BeginDraw();
    // The sky is drawn before the meshes. If it wrote depth, its walls 50 units away would hide
    // everything behind them.
    device.SetDepthTest(GfxDevice::DepthLessOrEqualNoWrite);
    builtins.GetSkybox().Bind();
    builtins.GetSkybox().Draw();
    device.SetDepthTest(GfxDevice::DepthLessOrEqualWrite);
    cubeMap.SetTexture("textureMap", frame.skybox, 666);
    PopGroupMarker();
    CheckGLError("RenderSkybox end");
}

void RendererImpl::ClearDisabledEffects()
{
    // An effect that is off must not reach the tone map with what it made
    // while it was on: its result goes back to its creation colour.
    GfxDevice& device = GetGfxDevice();
    TextureImpl* previous = device.GetRenderTarget();
    bool cleared = false;
    if (!bloomEnabled && bloomResultDirty)
    {
        device.SetRenderTarget(&builtins.GetTarget(BuiltinTarget::BloomBlurV), 0);
        device.ClearColorAndDepth(0, 0, 0);
        bloomResultDirty = false;
        cleared = true;
    }
    if (!ssaoEnabled && ssaoResultDirty)
    {
        device.SetRenderTarget(&builtins.GetTarget(BuiltinTarget::SSAOBlur), 0);
        device.ClearColorAndDepth(1, 1, 1);
        ssaoResultDirty = false;
        cleared = true;
    }
    if (cleared)
    {
        device.SetRenderTarget(previous, 0);
    }
}

void RendererImpl::DrawFullScreenQuad(Shader& shader)
{
    shader.BeginDraw();
    builtins.GetQuad().Bind();
    builtins.GetQuad().Draw();
}

TextureImpl* RendererImpl::ResolvedForSampling(TextureImpl* source)
{
    // A multisampled target is read through its single-sampled copy, which
    // gets the picture drawn so far; others are read as they are.
    if (source)
    {
        source->Resolve();
    }
    return source;
}
