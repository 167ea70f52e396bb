#version 150
// Blurs the occlusion (with unlit.vsh on the full-screen quad) into the
// half-size target: a 4 by 4 box of source texels, the size of the noise
// tile, so the rotation pattern of the SSAO pass averages out.

uniform sampler2D textureMap;

in vec2 vUV;
out vec4 fragColor;

void main()
{
    vec2 texel = 1.0 / vec2(textureSize(textureMap, 0));
    float sum = 0.0;
    for (int y = -2; y < 2; ++y)
    {
        for (int x = -2; x < 2; ++x)
        {
            sum += texture(textureMap, vUV + (vec2(x, y) + 0.5) * texel).r;
        }
    }
    float occlusion = sum / 16.0;
    fragColor = vec4(occlusion, occlusion, occlusion, 1.0);
}
