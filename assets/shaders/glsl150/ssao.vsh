#version 150
#extension GL_ARB_explicit_attrib_location : require
// Screen-space ambient occlusion on the full-screen quad. The quad's corners
// are already in clip space (the shared view-projection this program gets is
// the camera's and is not applied). Each pixel also gets the view-space ray
// through it at depth z = -1, from the camera's vertical field of view and
// aspect ratio, so that ray * -z rebuilds the view-space position.

layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
layout(location = 2) in vec3 normal;
layout(location = 3) in vec4 tangent;
layout(location = 8) in vec4 color;

uniform float uTanHalfFov;
uniform float uAspectRatio;

out vec2 vUV;
out vec3 vViewRay;

void main()
{
    gl_Position = vec4(position.xy, 0.0, 1.0);
    vUV = texCoord;
    vViewRay = vec3(position.x * uTanHalfFov * uAspectRatio, position.y * uTanHalfFov, -1.0);
}
