#version 150
#extension GL_ARB_explicit_attrib_location : require
// The lit material's vertex stage. The library sets "_ViewProjectionMatrix"
// and "modelMatrix"; the mesh's position is attribute 0 and its normal
// attribute 2. vLocal is the model-space position that the light's
// "_TPMatrix" takes to shadow-map coordinates.

layout(location = 0) in vec3 position;
layout(location = 2) in vec3 normal;
uniform mat4 _ViewProjectionMatrix;
uniform mat4 modelMatrix;
out vec3 vNormal;
out vec3 vLocal;

void main()
{
    vLocal = position;
    vNormal = mat3(modelMatrix) * normal;
    gl_Position = _ViewProjectionMatrix * modelMatrix * vec4(position, 1.0);
}
