#version 150
// Shadow moments for variance shadow maps, into an RGBA32F shadow map:
//   r = d, the window depth of the caster (0 near to 1 far, the depth that
//       the shadow texture projection "_TPMatrix" gives after the divide),
//   g = d * d plus a slope term that keeps a tilted caster from shadowing
//       itself after filtering,
//   b = 0, a = 1.
// Both moments are linear in what the separable blur averages, so they stay
// valid moments after it. A receiver at depth t is lit by the Chebyshev bound
//   p = t <= r ? 1 : var / (var + (t - r)^2), var = max(g - r * r, epsilon).
// A texel nothing was drawn on keeps the white clear colour (1, 1): mean 1,
// no variance, so every receiver there (t <= 1) reads as lit.

out vec4 fragColor;

void main()
{
    float d = gl_FragCoord.z;
    float dx = dFdx(d);
    float dy = dFdy(d);
    fragColor = vec4(d, d * d + 0.25 * (dx * dx + dy * dy), 0.0, 1.0);
}
