#version 150

uniform samplerCube textureMap;

in vec3 vDirection;
out vec4 fragColor;

void main()
{
    fragColor = vec4(texture(textureMap, vDirection).rgb, 1.0);
}
