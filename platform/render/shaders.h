// The renderer's shaders, written in the common subset of GLSL 3.30 core and GLSL ES 3.00:
// the version line (kGlslVersion) is put in front of each at compile time.
#pragma once

namespace sk::render::shaders {

// The lit shader, compiled once for each kind of surface the scene draws
// (Renderer::Impl::Lit): the defines in front of it (LitDefines, from the tables of looks.h)
// choose the effect (EFFECT_NONE: a lit surface), the surface's pattern (PATTERN), the shadow
// lookup (SHADOW) and whether back faces show (TWO_SIDED); SPLIT_LIGHT keeps colour and light
// apart to the pixel, for the patterns that change the colour across a face, and EFFECT_NOISE
// is set for the effects that roll noise. A software rasteriser runs every branch of a shader
// for every pixel, so the choice is made here and not by uniforms; and a surface's light is
// worked out at its corners (the arena is boxes: a face's normal, and so its sun and sky, is
// the same all over), leaving the pixel its texture, shadow and fog.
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
uniform vec4 uColor;
uniform vec3 uTeam;
uniform float uGlow;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uAmbient;
uniform vec3 uGroundAmbient;
uniform vec3 uCamPos;
out vec3 vToCam;
out vec3 vLocal;
out vec3 vWorld;
#if EFFECT != EFFECT_NONE
out vec3 vBase;
out vec3 vNrm;
#elif SPLIT_LIGHT
out vec3 vBase;
out vec3 vSun;
out vec3 vAmb;
out vec3 vShine;
#else
// The surface's colour is the same at every corner of a part, so its products with the
// light can be taken there: the pixel is lit * vDirect + vAround (times its pattern).
out vec3 vDirect;
out vec3 vAround;
#if PATTERN != PATTERN_PLAIN
out vec3 vShine;
#endif
#endif
#if EFFECT == EFFECT_NONE
#if SHADOW
out vec3 vLight;
#endif
#if PATTERN != PATTERN_PLAIN
flat out int vAxis;
#endif
#endif
void main() {
  mat4 m = uModel * uBones[int(aBone + 0.5)];
  vec4 w = m * vec4(aPos, 1.0);
  vec3 n = normalize(mat3(m) * aNrm);
  vWorld = w.xyz;
  vLocal = aPos;
  vToCam = uCamPos - w.xyz;
  vec3 base = (aCol.a > 0.5 ? aCol.rgb * uTeam : aCol.rgb) * uColor.rgb;
#if EFFECT != EFFECT_NONE
  vBase = base;
  vNrm = n;
#else
#if PATTERN == PATTERN_TILES  // team slabs
  base = mix(vec3(0.55), uTeam, 0.55);
#endif
  float sun = max(dot(n, uSunDir), 0.0);
  vec3 sunLight = uSunColor * sun;
  vec3 around = mix(uGroundAmbient, uAmbient, 0.5 + 0.5 * n.y) + vec3(aGlow + uGlow);
  vec3 h = normalize(uSunDir + normalize(vToCam));
  // The highlight's power of 24 by multiplications.
  float s1 = max(dot(n, h), 0.0), s2 = s1 * s1, s4 = s2 * s2, s8 = s4 * s4;
  vec3 shine = uSunColor * (s8 * s8 * s8 * 0.15 * sun);
#if SPLIT_LIGHT
  vBase = base;
  vSun = sunLight;
  vAmb = around;
  vShine = shine;
#elif PATTERN == PATTERN_PLAIN
  vDirect = base * sunLight + shine;
  vAround = base * around;
#else
  vDirect = base * sunLight;
  vAround = base * around;
  vShine = shine;
#endif
#if SHADOW
  // The sun's view is orthographic: no division.
  vLight = (uLightVP * w).xyz * 0.5 + 0.5;
#endif
#if PATTERN != PATTERN_PLAIN
  // The face's plane for the pattern: every corner of a flat face agrees, and the first
  // corner's choice holds for the whole triangle of a curved one.
  vec3 a = abs(n);
  vAxis = a.y > a.x && a.y > a.z ? 0 : a.x > a.z ? 1 : 2;
#endif
#endif
  gl_Position = uViewProj * w;
}
)";

inline constexpr const char* kLitFragment = R"(
in vec3 vToCam;
in vec3 vLocal;
in vec3 vWorld;
#if EFFECT != EFFECT_NONE
in vec3 vBase;
in vec3 vNrm;
#elif SPLIT_LIGHT
in vec3 vBase;
in vec3 vSun;
in vec3 vAmb;
in vec3 vShine;
#else
in vec3 vDirect;
in vec3 vAround;
#if PATTERN != PATTERN_PLAIN
in vec3 vShine;
#endif
#endif
#if EFFECT == EFFECT_NONE
#if SHADOW
in vec3 vLight;
#endif
#if PATTERN != PATTERN_PLAIN
flat in int vAxis;
#endif
#endif
uniform vec4 uColor;
uniform vec3 uTeam;
uniform float uGlow;
uniform float uTime;
uniform vec3 uFogColor;
uniform float uFogDensity;
uniform sampler2DShadow uShadow;
uniform sampler2D uPatternTex;
uniform float uPatternScale;
out vec4 frag;

#if EFFECT_NOISE
// Three octaves of value noise, eight cells to the texture, made at start-up: one lookup
// instead of twelve hashes a pixel, which a large explosion by the camera made the slowest frames.
float fbm(vec2 p) { return texture(uPatternTex, p * 0.125).r; }
float noise(vec2 p) { return fbm(p) * (1.0 / 0.875); }
#endif

#if EFFECT == EFFECT_NONE
// The pattern's texture (made at start-up) across the face in world coordinates, so boxes of
// any size keep it at one scale.
vec3 patternTexel() {
#if PATTERN == PATTERN_PLAIN
  return vec3(1.0);
#else
  vec2 uv = vAxis == 0 ? vWorld.xz : vAxis == 1 ? vWorld.zy : vWorld.xy;
  return texture(uPatternTex, uv * uPatternScale).rgb * 2.0;
#endif
}

#if SPLIT_LIGHT
// Patterns with touches that depend on where the pixel is, which change the surface's colour
// across a face.
vec3 pattern(vec3 base) {
  vec3 t = patternTexel();
  vec3 c = base * t;
#if PATTERN == PATTERN_BASE  // base walls: bricks under a band of the team's colour
  float band = step(0.5, fract(vWorld.y * 0.5 + 0.1));
  c = mix(c, uTeam * t, band * 0.75);
#elif PATTERN == PATTERN_CRATE  // crates: a darker frame round each face
  vec3 l = abs(vLocal);
  float edge = max(max(min(l.x, l.y), min(l.y, l.z)), min(l.x, l.z));
  c *= mix(1.0, 0.6, smoothstep(0.42, 0.46, edge));
#endif
  return c;
}
#endif

float shadow() {
#if SHADOW
  vec3 p = vLight;
  if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
  // One lookup: the depth compare with linear filtering already blends four texels.
  return texture(uShadow, vec3(p.xy, p.z - 0.0015));
#else
  return 1.0;
#endif
}
#endif

void main() {
  float alpha = uColor.a;
#if EFFECT != EFFECT_NONE
  vec3 n = normalize(vNrm);
  vec3 v = normalize(vToCam);
#if TWO_SIDED
  if (!gl_FrontFacing) n = -n;
#endif
  vec3 base = vBase;
  float rim = max(dot(n, v), 0.0);
  float t = uTime;
  vec3 c = base;
#if EFFECT == EFFECT_FLAME  // flame: rising licks
  float f = fbm(vec2(vLocal.x * 4.0 + vLocal.z * 3.0, vLocal.y * 3.0 - t * 6.0));
  c = mix(vec3(1.0, 0.25, 0.05), vec3(1.0, 0.9, 0.4), f * rim);
  alpha *= smoothstep(0.1, 0.6, f) * rim;
#elif EFFECT == EFFECT_FLASH  // muzzle flash: a hot core and a star of rays across the barrel
  vec2 q = vLocal.xy * 2.0;
  float rays = pow(abs(cos(atan(q.y, q.x) * 2.5 + floor(t * 40.0) * 0.9)), 6.0);  // turns shot by shot
  float star = max(1.0 - length(q) / (0.25 + 0.75 * rays), 0.0);
  alpha *= clamp(star * 2.0, 0.0, 1.0);
  c = mix(base, vec3(1.0), star * star);
#elif EFFECT == EFFECT_EXPLOSION  // explosion: fire in a rolling ball, turning to smoke as it fades
  float f = fbm(vLocal.xy * 5.0 + vec2(t * 0.7, -t * 1.3) + vLocal.z * 3.0);
  float heat = clamp(uColor.a * 1.4 - 0.25, 0.0, 1.0);
  vec3 fire = mix(vec3(0.9, 0.3, 0.05), vec3(1.0, 0.92, 0.6), pow(rim, 1.5) * (0.5 + 0.6 * f));
  vec3 smoke = vec3(0.16, 0.15, 0.14) * (0.6 + 0.8 * f);
  c = mix(smoke, fire, heat);
  alpha = smoothstep(0.0, 0.5, rim * (0.5 + f)) * min(uColor.a * 2.0, 1.0);
#elif EFFECT == EFFECT_TRACER  // tracer: a thin streak, brightest at its head (+z), fading to its tail
  alpha *= rim * smoothstep(-0.5, 0.4, vLocal.z);
  c = mix(base, vec3(1.0), rim);
#elif EFFECT == EFFECT_SPARKS  // impact: thin sparks flying out of a bright point
  vec2 q = vLocal.xy * 2.0;
  float a = atan(q.y, q.x);
  float r = length(q);
  float sparks = pow(abs(cos(a * 3.5 + 1.3)), 60.0) + pow(abs(cos(a * 2.5 - 0.4)), 60.0);
  float core = max(1.0 - r * 4.0, 0.0);
  alpha *= clamp(core * 2.0 + max(sparks - 0.25, 0.0) * 1.3 * (1.0 - r), 0.0, 1.0);
  c = mix(base, vec3(1.0), core);
#elif EFFECT == EFFECT_SHOCKWAVE  // a blast's ring over the ground, at the sphere's rim
  float r = length(vLocal.xz) * 2.0;
  alpha *= smoothstep(0.7, 0.95, r) * (1.0 - smoothstep(0.95, 1.0, r));
  c = mix(base, vec3(1.0), 0.3);
#elif EFFECT == EFFECT_BEAM  // heal beam: pulses travelling out from the gun
  float p = 0.5 + 0.5 * sin(vLocal.z * 30.0 - t * 18.0);
  alpha *= (0.35 + 0.65 * p) * pow(rim, 0.7);
  c = mix(base, vec3(1.0), p * 0.4);
#elif EFFECT == EFFECT_SHIMMER  // shimmer: only the outline bends the light
  float edge = 1.0 - rim;
  float wave = noise(vWorld.xy * 9.0 + vec2(t * 3.0, t * 2.0));
  alpha = clamp(alpha * (0.4 + 2.5 * edge * edge) * (0.6 + 0.8 * wave), 0.0, 0.6);
  c = mix(uFogColor, vec3(0.9, 0.95, 1.0), edge);
#endif
  frag = vec4(c * (1.0 + uGlow * 0.3), clamp(alpha, 0.0, 1.0));
#else
  float lit = shadow();
#if SPLIT_LIGHT
  vec3 c = pattern(vBase) * (vSun * lit + vAmb) + vShine * lit;
#elif PATTERN == PATTERN_PLAIN
  vec3 c = vDirect * lit + vAround;
#else
  vec3 c = patternTexel() * (vDirect * lit + vAround) + vShine * lit;
#endif
  // The camera-to-pixel vector is linear across a triangle, its length is not: taken here.
  float fd2 = dot(vToCam, vToCam) * (uFogDensity * uFogDensity);
  c = mix(c, uFogColor, clamp(1.0 - exp2(-1.44 * fd2), 0.0, 1.0));
  frag = vec4(c, alpha);
#endif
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

// The scene's smaller buffer stretched over the window: one triangle that covers it, drawn (a
// software rasterizer shades it on every thread, where a scaled blit may take one).
inline constexpr const char* kStretchVertex = R"(
out vec2 vUV;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  vUV = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

inline constexpr const char* kStretchFragment = R"(
in vec2 vUV;
uniform sampler2D uScene;
out vec4 frag;
void main() { frag = vec4(texture(uScene, vUV).rgb, 1.0); }
)";

// A dome of directions round the eye at the far plane, drawn after the scene with the depth
// test so that only the sky that shows is shaded. Its colour, the sun's glow and where the
// clouds are come from the corners; the pixel looks up the clouds. The sun's disc is drawn
// over it by a small cap round the sun's direction (SUN 1), so that the rest of the sky's
// pixels carry one value fewer and skip its arithmetic.
inline constexpr const char* kSkyVertex = R"(
layout(location = 0) in vec3 aDir;
uniform mat4 uViewProj;
uniform vec3 uSunDir;
uniform vec3 uHorizon;
uniform vec3 uZenith;
uniform float uTime;
#if SUN
out vec3 vDir;
#endif
out vec3 vSky;
out vec2 vCloudUV;
out float vCloud;
void main() {
  vec3 d = aDir;
  float up = d.y;
  vec3 c = mix(uHorizon, uZenith, sqrt(max(up, 0.0)));
  if (up < 0.0) c = uHorizon * (1.0 - 0.3 * min(-up * 4.0, 1.0));
  float s = max(dot(d, uSunDir), 0.0);
  float s2 = s * s, s4 = s2 * s2, s8 = s4 * s4;
  vSky = c + vec3(1.0, 0.9, 0.7) * (s8 * s4 * 0.25);
#if SUN
  vDir = d;
#endif
  vCloudUV = d.xz / (max(up, 0.0) + 0.12) * 0.375 + vec2(uTime * 0.0025, 0.0);
  vCloud = smoothstep(0.0, 0.25, up) * 0.8;
  vec4 p = uViewProj * vec4(d, 1.0);
  gl_Position = vec4(p.xy, p.w * 0.999999, p.w);
}
)";

inline constexpr const char* kSkyFragment = R"(
#if SUN
in vec3 vDir;
uniform vec3 uSunDir;
#endif
in vec3 vSky;
in vec2 vCloudUV;
in float vCloud;
uniform sampler2D uClouds;
out vec4 frag;
void main() {
  vec3 c = vSky;
#if SUN
  float s = dot(normalize(vDir), uSunDir);
  c += vec3(1.0, 0.9, 0.7) * (smoothstep(0.9985, 0.9992, s) * 4.0);
#endif
  c = mix(c, vec3(1.0), texture(uClouds, vCloudUV).r * vCloud);
  frag = vec4(c, 1.0);
}
)";

}  // namespace sk::render::shaders
