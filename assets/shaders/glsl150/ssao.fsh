#version 150
// Hemisphere SSAO over the depth-normal target (see depth.fsh: rgb the
// view-space normal, a the view-space z, not negative where nothing was
// drawn). The kernel's offsets lie in the +z hemisphere; each is turned into
// the surface's normal frame, rotated by the 4 by 4 noise tile, scaled by
// "uRadius" and projected with "_ProjectionMatrix". A sample counts as
// occluded when the surface seen at its pixel lies in front of it, weighted
// down when that surface is far outside the radius. The result is
// (1 - occluded fraction) ^ uPower in every channel: 1 is unoccluded, and
// pixels without a surface are 1.

uniform sampler2D depthNormalMap; // unit 0
uniform sampler2D noiseMap;       // unit 1, repeat wrap
uniform mat4 _ProjectionMatrix;
uniform int uKernelSize;
uniform vec3 uKernelOffsets[16];
uniform float uRadius;
uniform float uPower;

in vec2 vUV;
in vec3 vViewRay;
out vec4 fragColor;

void main()
{
    vec4 here = texture(depthNormalMap, vUV);
    float len = length(here.xyz);
    if (!(here.a < 0.0) || len < 0.0001)
    {
        fragColor = vec4(1.0);
        return;
    }
    vec3 origin = vViewRay * -here.a;
    vec3 n = here.xyz / len;

    vec2 noiseScale = vec2(textureSize(depthNormalMap, 0)) / vec2(textureSize(noiseMap, 0));
    vec3 random = texture(noiseMap, vUV * noiseScale).xyz;
    vec3 t = random - n * dot(random, n);
    if (dot(t, t) < 0.000001)
    {
        t = abs(n.x) < 0.9 ? cross(n, vec3(1.0, 0.0, 0.0)) : cross(n, vec3(0.0, 1.0, 0.0));
    }
    t = normalize(t);
    mat3 frame = mat3(t, cross(n, t), n);

    int count = clamp(uKernelSize, 0, 16);
    float bias = 0.025 * uRadius;
    float occluded = 0.0;
    for (int i = 0; i < count; ++i)
    {
        vec3 s = origin + frame * uKernelOffsets[i] * uRadius;
        vec4 clip = _ProjectionMatrix * vec4(s, 1.0);
        if (clip.w <= 0.0)
        {
            continue;
        }
        vec2 uv = clip.xy / clip.w * 0.5 + 0.5;
        float sceneZ = texture(depthNormalMap, uv).a;
        if (!(sceneZ < 0.0))
        {
            continue;
        }
        float range = smoothstep(0.0, 1.0, uRadius / max(abs(origin.z - sceneZ), 0.0001));
        occluded += (sceneZ >= s.z + bias ? 1.0 : 0.0) * range;
    }
    float ao = 1.0 - occluded / float(max(count, 1));
    ao = pow(max(ao, 0.0001), uPower);
    fragColor = vec4(ao, ao, ao, 1.0);
}
