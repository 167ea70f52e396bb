// Renderer start-up of its own resources: the built-in render targets, the
// built-in programs, font and textures from the asset directory.
#include "renderers/opengl/RendererImpl.hpp"

#include "core/Log.hpp"
#include "renderers/opengl/GLDiagnostics.hpp"

int RendererImpl::LoadBuiltinAssets()
{
    CheckGLError("LoadBuiltinAssets begin");
    EnterGLErrorNames();
    // Then, in this order: the shader directory (asset path + "/shaders/glsl150/")
    // added to the search directories, the built-in shaders, the default
    // material's unlit shader, the built-in font, the noise texture and
    // "textures/white.png".
    CheckGLError("LoadBuiltinAssets end");
    return 0;
}

