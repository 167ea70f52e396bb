#version 150
#extension GL_ARB_explicit_attrib_location : require
// One vertex shader for four programs:
//   DEPTH       depth-normal pre-pass, instanced     (with depth.fsh)
//   DEPTH SKIN  depth-normal pre-pass, skinned       (with depth.fsh)
//   (none)      shadow moments, instanced            (with moments.fsh)
//   SKIN        shadow moments, skinned              (with moments.fsh)
//
// Without SKIN the model matrix of each instance comes from the uniform block
// "InstanceBuffer" (std140, 1024 consecutive mat4, matrix i for instance i,
// bound to point 1 by the renderer), and the position may morph towards the
// two morph targets by "morphWeights". With SKIN the model matrix is
// "modelMatrix" and the position is skinned by "boneMatrices" (at most 64
// joints).
//
// Matrices are the library's row-vector matrices uploaded untransposed, so in
// GLSL M * v applies M; see unlit.vsh.

layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
layout(location = 2) in vec3 normal;
layout(location = 3) in vec4 tangent;
layout(location = 8) in vec4 color;
layout(location = 4) in vec4 joints;
layout(location = 5) in vec4 weights;
layout(location = 6) in vec3 morphPosition1;
layout(location = 7) in vec3 morphPosition2;

uniform mat4 _ViewProjectionMatrix;

#ifdef SKIN
uniform mat4 modelMatrix;
uniform mat4 boneMatrices[64];

mat4 Bone(float index)
{
    return boneMatrices[clamp(int(index), 0, 63)];
}
#else
// Only meshes with morph targets set the weights; they stay zero otherwise.
uniform vec3 morphWeights;

layout(std140) uniform InstanceBuffer
{
    mat4 instanceModelMatrices[1024];
};
#endif

#ifdef DEPTH
uniform mat4 _ViewMatrix;

out vec3 vViewNormal;
out float vViewZ;
#endif

void main()
{
#ifdef SKIN
    mat4 model = modelMatrix;
    mat4 skin = mat4(1.0);
    float weightSum = weights.x + weights.y + weights.z + weights.w;
    if (weightSum > 0.0001)
    {
        skin = weights.x * Bone(joints.x) + weights.y * Bone(joints.y) + weights.z * Bone(joints.z) +
               weights.w * Bone(joints.w);
    }
    vec4 local = skin * vec4(position, 1.0);
    vec3 localNormal = mat3(skin) * normal;
#else
    mat4 model = instanceModelMatrices[gl_InstanceID];
    vec3 morphed = position + morphWeights.x * (morphPosition1 - position) +
                   morphWeights.y * (morphPosition2 - position);
    vec4 local = vec4(morphed, 1.0);
    vec3 localNormal = normal;
#endif

    vec4 world = model * local;
    gl_Position = _ViewProjectionMatrix * world;

#ifdef DEPTH
    mat3 modelView = mat3(_ViewMatrix) * mat3(model);
    vViewNormal = transpose(inverse(modelView)) * localNormal;
    vViewZ = (_ViewMatrix * world).z;
#endif
}
