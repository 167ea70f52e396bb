#version 150
// Seven-tap Gaussian (sigma 1.5 steps) along the direction of blur.vsh. The
// weights sum to one and nothing else touches the values, so the blur keeps
// a flat image as it is and averages shadow moments linearly.

uniform sampler2D textureMap;

in vec2 vUV;
in vec4 vTaps[3];
out vec4 fragColor;

void main()
{
    // exp(-k^2 / (2 * 1.5^2)) for k = 0..3, normalised below.
    const float w0 = 1.0;
    const float w1 = 0.8007374;
    const float w2 = 0.4111123;
    const float w3 = 0.1353353;
    const float total = w0 + 2.0 * (w1 + w2 + w3);

    vec4 sum = w0 * texture(textureMap, vUV);
    sum += w1 * (texture(textureMap, vTaps[0].xy) + texture(textureMap, vTaps[0].zw));
    sum += w2 * (texture(textureMap, vTaps[1].xy) + texture(textureMap, vTaps[1].zw));
    sum += w3 * (texture(textureMap, vTaps[2].xy) + texture(textureMap, vTaps[2].zw));
    fragColor = sum / total;
}
