#version 150
// The lit material's fragment stage: an ambient quarter of "tint" in the
// pass without a light ("_LightType" below 0), then in each light's additive
// pass the light's diffuse term, dimmed by the shadow map's moments (the
// Chebyshev bound) when the light casts a shadow. The library sets the
// uniforms whose names start with an underscore; "tint" is the material's
// own (Material::SetVector4("tint", ...)). Directional lights only: a point
// or spot light would also read "_LightPosition", "_LightRadius" and
// "_LightConeAngleCos".

uniform vec4 tint;
uniform int _LightType;
uniform int _LightCastsShadow;
uniform vec3 _LightColor;
uniform vec3 _LightDirection;
uniform sampler2D _ShadowMap;
uniform mat4 _TPMatrix;
in vec3 vNormal;
in vec3 vLocal;
out vec4 fragColor;

void main()
{
    if (_LightType < 0)
    {
        fragColor = vec4(tint.rgb * 0.25, 1.0);
        return;
    }
    float diffuse = max(dot(normalize(vNormal), normalize(-_LightDirection)), 0.0);
    float lit = 1.0;
    if (_LightCastsShadow == 1)
    {
        vec4 s = _TPMatrix * vec4(vLocal, 1.0);
        vec3 p = s.xyz / s.w;
        vec2 m = texture(_ShadowMap, p.xy).xy;
        if (p.z > m.x)
        {
            float variance = max(m.y - m.x * m.x, 0.00002);
            float d = p.z - m.x;
            lit = clamp((variance / (variance + d * d) - 0.3) / 0.7, 0.0, 1.0);
        }
    }
    fragColor = vec4(tint.rgb * _LightColor * diffuse * lit, 1.0);
}
