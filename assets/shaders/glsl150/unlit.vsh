#version 150
#extension GL_ARB_explicit_attrib_location : require
// Unlit textured drawing: the 2D render queue (text,
// rectangles, lines), the default material, and the full-screen quad of the
// tone map and the SSAO blur.
//
// Matrices arrive as the library stores them (row vectors, p * M) and are
// uploaded untransposed, which GLSL reads as the column-vector matrix of the
// same transform: M * v applies M, and model, then view-projection, is
// _ViewProjectionMatrix * modelMatrix * v.
//
// With SKIN (a material's defines) the position is first skinned by up to 64
// joint matrices.

layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
layout(location = 2) in vec3 normal;
layout(location = 3) in vec4 tangent;
layout(location = 8) in vec4 color;
layout(location = 4) in vec4 joints;
layout(location = 5) in vec4 weights;

uniform mat4 _ViewProjectionMatrix;
uniform mat4 modelMatrix;
// Scale and offset of the texture coordinates (an atlas sub-image); whole
// images by default, as the render queue sets it.
uniform vec4 textureMap_ST = vec4(1.0, 1.0, 0.0, 0.0);

#ifdef SKIN
uniform mat4 boneMatrices[64];

mat4 Bone(float index)
{
    return boneMatrices[clamp(int(index), 0, 63)];
}
#endif

out vec2 vUV;

void main()
{
    vec4 local = vec4(position, 1.0);
#ifdef SKIN
    float weightSum = weights.x + weights.y + weights.z + weights.w;
    if (weightSum > 0.0001)
    {
        mat4 skin = weights.x * Bone(joints.x) + weights.y * Bone(joints.y) + weights.z * Bone(joints.z) +
                    weights.w * Bone(joints.w);
        local = skin * local;
    }
#endif
    gl_Position = _ViewProjectionMatrix * modelMatrix * local;
    vUV = texCoord * textureMap_ST.xy + textureMap_ST.zw;
}
