#version 150
// Fills the RGBA32F depth-normal target: rgb the unit view-space normal, a
// the view-space z of the surface. The camera looks down -z, so every drawn
// texel has a negative a, while a texel nothing was drawn on keeps the clear
// alpha of 1: the SSAO pass tells the two apart by the sign.

in vec3 vViewNormal;
in float vViewZ;
out vec4 fragColor;

void main()
{
    vec3 n = vViewNormal;
    float len = length(n);
    fragColor = vec4(len > 0.0 ? n / len : vec3(0.0, 0.0, 1.0), vViewZ);
}
