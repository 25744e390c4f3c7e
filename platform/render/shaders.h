// The renderer's shaders, written in the common subset of GLSL 3.30 core and GLSL ES 3.00:
// the version line (kGlslVersion) is put in front of each at compile time.
#pragma once

namespace sk::render::shaders {

inline constexpr const char* kLitVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNrm;
layout(location = 2) in vec4 aCol;
layout(location = 3) in float aBone;
layout(location = 4) in float aGlow;
uniform mat4 uViewProj;
uniform mat4 uModel;
uniform mat4 uBones[7];
uniform mat4 uLightVP;
out vec3 vWorld;
out vec3 vNrm;
out vec4 vCol;
out float vGlow;
out vec4 vLight;
out vec3 vLocal;
void main() {
  mat4 m = uModel * uBones[int(aBone + 0.5)];
  vec4 w = m * vec4(aPos, 1.0);
  vWorld = w.xyz;
  vLocal = aPos;
  vNrm = mat3(m) * aNrm;
  vCol = aCol;
  vGlow = aGlow;
  vLight = uLightVP * w;
  gl_Position = uViewProj * w;
}
)";

inline constexpr const char* kLitFragment = R"(
in vec3 vWorld;
in vec3 vNrm;
in vec4 vCol;
in float vGlow;
in vec4 vLight;
in vec3 vLocal;
uniform vec4 uColor;
uniform vec3 uTeam;
uniform int uPattern;
uniform int uEffect;
uniform float uGlow;
uniform float uTime;
uniform float uAge;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uAmbient;
uniform vec3 uGroundAmbient;
uniform vec3 uFogColor;
uniform float uFogDensity;
uniform vec3 uCamPos;
uniform int uShadowOn;
uniform float uShadowTexel;
uniform sampler2DShadow uShadow;
uniform sampler2D uPatternTex;
uniform float uPatternScale;
out vec4 frag;

float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float noise(vec2 p) {
  vec2 i = floor(p), f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), u.x), mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), u.x), u.y);
}
float fbm(vec2 p) { return 0.5 * noise(p) + 0.25 * noise(p * 2.03) + 0.125 * noise(p * 4.1); }

// World-space coordinates across the face a fragment is on, so boxes of any size keep their
// texture at one scale.
vec2 faceUV(vec3 n) {
  vec3 a = abs(n);
  if (a.y > a.x && a.y > a.z) return vWorld.xz;
  if (a.x > a.z) return vWorld.zy;
  return vWorld.xy;
}

// The pattern's texture (made at start-up) across the face, at its world scale; a few touches
// that depend on where the fragment is stay here.
vec3 pattern(vec3 base, vec3 n) {
  if (uPattern == 0) return base;
  vec3 t = texture(uPatternTex, faceUV(n) * uPatternScale).rgb * 2.0;
  vec3 c = base * t;
  if (uPattern == 3) {  // base walls: bricks under a band of the team's colour
    float band = step(0.5, fract(vWorld.y * 0.5 + 0.1));
    c = mix(c, uTeam * t, band * 0.75);
  } else if (uPattern == 4) {  // crates: a darker frame round each face
    vec3 l = abs(vLocal);
    float edge = max(max(min(l.x, l.y), min(l.y, l.z)), min(l.x, l.z));
    c *= mix(1.0, 0.6, smoothstep(0.42, 0.46, edge));
  } else if (uPattern == 7) {  // team slabs
    c = mix(vec3(0.55), uTeam, 0.55) * t;
  }
  return c;
}

float shadow() {
  if (uShadowOn == 0) return 1.0;
  vec3 p = vLight.xyz / vLight.w * 0.5 + 0.5;
  if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
  // One lookup: the depth compare with linear filtering already blends four texels.
  return texture(uShadow, vec3(p.xy, p.z - 0.0015));
}

void main() {
  vec3 n = normalize(vNrm);
  vec3 v = normalize(uCamPos - vWorld);
  if (!gl_FrontFacing) n = -n;
  vec3 base = vCol.a > 0.5 ? vCol.rgb * uTeam : vCol.rgb;
  base *= uColor.rgb;
  float alpha = uColor.a;
  if (uEffect != 0) {
    float rim = max(dot(n, v), 0.0);
    float t = uTime;
    vec3 c = base;
    if (uEffect == 1) {  // flame: rising licks
      float f = fbm(vec2(vLocal.x * 4.0 + vLocal.z * 3.0, vLocal.y * 3.0 - t * 6.0));
      c = mix(vec3(1.0, 0.25, 0.05), vec3(1.0, 0.9, 0.4), f * rim);
      alpha *= smoothstep(0.1, 0.6, f) * rim;
    } else if (uEffect == 2) {  // flash
      alpha *= pow(rim, 0.8);
      c = mix(base, vec3(1.0), rim * 0.6);
    } else if (uEffect == 3) {  // explosion: a hot core in a rolling ball
      float f = fbm(vLocal.xy * 5.0 + vec2(t * 0.7, -t * 1.3) + vLocal.z * 3.0);
      c = mix(vec3(0.35, 0.08, 0.02), vec3(1.0, 0.85, 0.4), pow(rim, 1.5) * (0.6 + 0.6 * f));
      alpha *= smoothstep(0.0, 0.5, rim * (0.5 + f));
    } else if (uEffect == 4) {  // tracer
      alpha *= rim;
      c = mix(base, vec3(1.0), rim);
    } else if (uEffect == 5) {  // heal beam: pulses travelling out from the gun
      float p = 0.5 + 0.5 * sin(vLocal.z * 30.0 - t * 18.0);
      alpha *= (0.35 + 0.65 * p) * pow(rim, 0.7);
      c = mix(base, vec3(1.0), p * 0.4);
    } else if (uEffect == 6) {  // shimmer: only the outline bends the light
      float edge = 1.0 - rim;
      float wave = noise(vWorld.xy * 9.0 + vec2(t * 3.0, t * 2.0));
      alpha = clamp(alpha * (0.4 + 2.5 * edge * edge) * (0.6 + 0.8 * wave), 0.0, 0.6);
      c = mix(uFogColor, vec3(0.9, 0.95, 1.0), edge);
    }
    frag = vec4(c * (1.0 + uGlow * 0.3), clamp(alpha, 0.0, 1.0));
    return;
  }
  vec3 albedo = pattern(base, n);
  float sun = max(dot(n, uSunDir), 0.0) * shadow();
  float hemi = 0.5 + 0.5 * n.y;
  vec3 light = uSunColor * sun + mix(uGroundAmbient, uAmbient, hemi);
  vec3 h = normalize(uSunDir + v);
  float specular = pow(max(dot(n, h), 0.0), 24.0) * 0.15 * sun;
  vec3 c = albedo * light + specular * uSunColor;
  c += albedo * (vGlow + uGlow);
  float dist = length(uCamPos - vWorld);
  float fd = dist * uFogDensity;
  float fog = 1.0 - exp2(-1.44 * fd * fd);
  c = mix(c, uFogColor, clamp(fog, 0.0, 1.0));
  frag = vec4(c, alpha);
}
)";

inline constexpr const char* kDepthVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 3) in float aBone;
uniform mat4 uLightVP;
uniform mat4 uModel;
uniform mat4 uBones[7];
void main() { gl_Position = uLightVP * uModel * uBones[int(aBone + 0.5)] * vec4(aPos, 1.0); }
)";

inline constexpr const char* kDepthFragment = R"(
out vec4 frag;
void main() { frag = vec4(1.0); }
)";

// A triangle over the whole screen at the far plane, drawn after the scene with the depth test
// so that only the sky that shows is shaded. Each corner carries its point on the far plane,
// unprojected but not yet divided: that is linear across the screen, so the fragment divides.
inline constexpr const char* kSkyVertex = R"(
uniform mat4 uInvViewProj;
out vec4 vFar;
out vec4 vNear;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
  vFar = uInvViewProj * vec4(p, 1.0, 1.0);
  vNear = uInvViewProj * vec4(p, -1.0, 1.0);
  gl_Position = vec4(p, 1.0, 1.0);
}
)";

inline constexpr const char* kSkyFragment = R"(
in vec4 vFar;
in vec4 vNear;
uniform vec3 uSunDir;
uniform vec3 uHorizon;
uniform vec3 uZenith;
uniform float uTime;
uniform sampler2D uClouds;
out vec4 frag;
void main() {
  vec3 d = normalize(vFar.xyz / vFar.w - vNear.xyz / vNear.w);
  float up = d.y;
  vec3 c = mix(uHorizon, uZenith, sqrt(max(up, 0.0)));
  if (up < 0.0) c = uHorizon * (1.0 - 0.3 * min(-up * 4.0, 1.0));
  float s = max(dot(d, uSunDir), 0.0);
  float s2 = s * s, s4 = s2 * s2, s8 = s4 * s4;
  c += vec3(1.0, 0.9, 0.7) * (smoothstep(0.9985, 0.9992, s) * 4.0 + s8 * s4 * 0.25);
  if (up > 0.0) {
    vec2 uv = d.xz / (d.y + 0.12) * 0.375 + vec2(uTime * 0.0025, 0.0);
    float cl = texture(uClouds, uv).r * smoothstep(0.0, 0.25, up);
    c = mix(c, vec3(1.0), cl * 0.8);
  }
  frag = vec4(c, 1.0);
}
)";

}  // namespace sk::render::shaders
