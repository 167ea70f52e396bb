// Uploads DDS files into OpenGL textures through the pure DDS reader.
#ifndef VK_RENDERERS_OPENGL_DDS_UPLOAD_HPP
#define VK_RENDERERS_OPENGL_DDS_UPLOAD_HPP

// Uploads the DDS file at path into the texture bound on the active unit:
// cubeMapFace 0 to GL_TEXTURE_2D, 1 to 6 to the cube-map faces +X, -X, +Y, -Y,
// +Z, -Z. Returns false when the file is missing (width = height = 512) or
// refused (a line on standard error, width = height = 32, opaque true, nothing
// uploaded).
bool LoadDDS(const char* path, int cubeMapFace, int* width, int* height, bool* opaque);

#endif
