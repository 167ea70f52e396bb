#version 150
#extension GL_ARB_explicit_attrib_location : require
// The skybox: a cube centred on the camera. Its corner positions are the
// world directions to look up in the cube map. The depth is pinned to the
// far plane (z = w), so the cube is never clipped by the near or far plane
// whatever the camera's range.

layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
layout(location = 2) in vec3 normal;
layout(location = 3) in vec4 tangent;
layout(location = 8) in vec4 color;

// model (the camera's translation) * view * projection, row-vector order.
uniform mat4 modelViewProjection;

out vec3 vDirection;

void main()
{
    vDirection = position;
    vec4 clip = modelViewProjection * vec4(position, 1.0);
    gl_Position = clip.xyww;
}
