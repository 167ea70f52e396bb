#version 150
#extension GL_ARB_explicit_attrib_location : require
// One direction of the separable blur on the full-screen quad: "texelOffset"
// is the step between taps in texture coordinates, along x or along y. The
// six outer tap coordinates are made here, two per varying.

layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
layout(location = 2) in vec3 normal;
layout(location = 3) in vec4 tangent;
layout(location = 8) in vec4 color;

uniform mat4 _ViewProjectionMatrix;
uniform mat4 modelMatrix;
uniform vec3 texelOffset;

out vec2 vUV;
// Taps k = 1, 2, 3: xy at +k steps, zw at -k steps.
out vec4 vTaps[3];

void main()
{
    gl_Position = _ViewProjectionMatrix * modelMatrix * vec4(position, 1.0);
    vUV = texCoord;
    for (int k = 0; k < 3; ++k)
    {
        vec2 shift = texelOffset.xy * float(k + 1);
        vTaps[k] = vec4(texCoord + shift, texCoord - shift);
    }
}
