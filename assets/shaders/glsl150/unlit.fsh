#version 150
// The texture on unit 0 (the sampler is never set, so it reads unit 0)
// times the tint. The tint starts at opaque white, the colour a render-queue
// batch has unless its caller gives another, so a material that never sets
// it draws its texture unchanged.

uniform sampler2D textureMap;
uniform vec4 tint = vec4(1.0, 1.0, 1.0, 1.0);

in vec2 vUV;
out vec4 fragColor;

void main()
{
    fragColor = texture(textureMap, vUV) * tint;
}
