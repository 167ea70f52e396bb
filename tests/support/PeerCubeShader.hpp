// The material program of the peer engines' cube scene: per-vertex diffuse
// of one point light, black without a light.
#ifndef VK_TESTS_PEER_CUBE_SHADER_HPP
#define VK_TESTS_PEER_CUBE_SHADER_HPP

// GLSL 1.50 sources for a lit cube: the vertex stage computes the colour, and the fragment stage
// outputs it interpolated and opaque. Only _LightType 1 adds light. Attenuation is radius over
// distance, cut to zero from the radius outwards: with radius 10, distance 5 gives 2.0 and
// distance 10 gives 0.
inline const char* const peerCubeLitVertex = R"(#version 150
#extension GL_ARB_explicit_attrib_location : require
layout(location = 0) in vec3 position;
layout(location = 2) in vec3 normal;
uniform mat4 _ViewProjectionMatrix;
uniform mat4 modelMatrix;
uniform int _LightType;
uniform vec3 _LightColor;
uniform vec3 _LightPosition;
uniform float _LightRadius;
out vec3 vColor;
void main() {
  vec4 w = modelMatrix * vec4(position, 1.0);
  vColor = vec3(0.0);
  if (_LightType == 1) {
    vec3 l = _LightPosition - w.xyz; float d = length(l);
    float att = d < _LightRadius ? 1.0 / (d / _LightRadius) : 0.0;
    vColor = _LightColor * max(dot(normalize(mat3(modelMatrix) * normal), l / d), 0.0) * att;
  }
  gl_Position = _ViewProjectionMatrix * w;
}
)";

inline const char* const peerCubeLitFragment = R"(#version 150
in vec3 vColor;
out vec4 fragColor;
void main() { fragColor = vec4(vColor, 1.0); }
)";

#endif
