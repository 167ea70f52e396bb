#version 150
// Composes the frame (with unlit.vsh on the full-screen quad): the hdr
// picture darkened by the ambient occlusion, plus the bloom scaled by
// "bloomFactor", then the tone curve. With the creation colours of the
// effect targets (bloom black, occlusion white) the result is the hdr
// colour through the curve alone.
//
// Tone curve, per channel: the identity up to the knee at 0.8, then an
// exponential shoulder that meets it with the same slope and approaches 1:
//   f(x) = x                                      for x <= 0.8
//   f(x) = 0.8 + 0.2 * (1 - exp(-(x - 0.8) / 0.2))   above
// So a picture within 0..0.8 keeps its colours exactly: a mid-grey clear
// colour (0.5, 0.5, 0.5) comes out as (0.5, 0.5, 0.5), and the sRGB back
// buffer shows it as 188. White (1.0) becomes 0.926 (sRGB 247), and 2.0
// becomes 0.9995; nothing passes 1.
//
// Built with NO_EFFECTS, the program stands for those creation colours and
// reads neither effect target: the renderer draws with it while bloom and
// occlusion are both off and their targets hold nothing else.

uniform sampler2D textureMap; // hdr target, unit 0
uniform sampler2D bloomMap;   // bloom result, unit 1
uniform sampler2D ssaoMap;    // blurred occlusion, unit 2 (1 = unoccluded)
uniform float bloomFactor;

in vec2 vUV;
out vec4 fragColor;

vec3 ToneCurve(vec3 x)
{
    const float knee = 0.8;
    const float room = 1.0 - knee;
    x = max(x, vec3(0.0));
    return min(x, vec3(knee)) + room * (vec3(1.0) - exp(-max(x - vec3(knee), vec3(0.0)) / room));
}

void main()
{
    vec3 hdr = texture(textureMap, vUV).rgb;
#ifdef NO_EFFECTS
    vec3 bloom = vec3(0.0);
    float occlusion = 1.0;
#else
    vec3 bloom = texture(bloomMap, vUV).rgb;
    float occlusion = texture(ssaoMap, vUV).r;
#endif
    fragColor = vec4(ToneCurve(hdr * occlusion + bloom * bloomFactor), 1.0);
}
