// One lighting model for the lit fragment shaders: ambient term, the sun with its shadow and the
// two point lights. Include after lighting_bindings.glsl and shadow.glsl.
#ifndef SOLVENNE_LIGHTING_GLSL
#define SOLVENNE_LIGHTING_GLSL

struct SurfacePoint {
  vec3 position;        // world space
  vec3 normal;          // shading normal (normal-mapped), unit length
  vec3 geometricNormal; // unit length; decides the shadow bias and the sun's terminator
  vec3 albedo;          // linear
};

// The uniform holds the direction toward the sun divided by a 4-component length.
vec3 toSun() {
  return normalize(sun.sunDirection.xyz);
}

// shaderSwitch 0 is the inspection view: lighting on white surfaces, normal maps kept.
vec3 selectAlbedo(vec3 textured) {
  return view.shaderSwitch == 0 ? vec3(1.0) : textured;
}

// No branch may depend on uniform values alone: the software driver specialises such a shader
// on the values it finds in the uniform buffers and recompiles it whenever they are rebound,
// several times per frame. The switches therefore select results arithmetically.
float sunVisibility(sampler2D shadowMap, vec4 lightSpacePos, vec3 geometricNormal) {
  float visibility = shadowVisibility(shadowMap, lightSpacePos, dot(geometricNormal, toSun()));
  return view.shadowSwitch == 0 ? 1.0 : visibility;
}

// Normalised Blinn-Phong lobe with a Schlick Fresnel term; the caller multiplies by light colour.
vec3 specularReflection(vec3 n, vec3 l, vec3 v, float cosineIn) {
  vec3 h = normalize(l + v);
  float cosineHalf = max(dot(n, h), 0.0);
  float shininess = max(material.shininess, 1.0);
  // Fifth power by multiplication: pow() costs a logarithm and an exponential per call.
  float m = 1.0 - max(dot(v, h), 0.0);
  float m2 = m * m;
  float fresnel = 0.04 + 0.96 * (m2 * m2 * m);
  float lobe = (shininess + 8.0) / 8.0 * pow(cosineHalf, shininess);
  return material.specular.rgb * (fresnel * lobe * cosineIn);
}

vec3 pointLightContribution(PointLight light, SurfacePoint s, vec3 toEye, vec3 diffuseColor) {
  vec3 offset = light.position.xyz - s.position;
  float d = length(offset);
  vec3 l = offset / max(d, 1e-4);
  float attenuation =
      light.intensity / max(light.constant + light.linear * d + light.quadratic * d * d, 1e-4);
  float cosineIn = max(dot(s.normal, l), 0.0);
  vec3 reflected = diffuseColor * cosineIn + specularReflection(s.normal, l, toEye, cosineIn);
  return light.color.rgb * attenuation * reflected;
}

vec3 shadeSurface(SurfacePoint s, float sunLit) {
  vec3 toEye = normalize(view.cameraPosition.xyz - s.position);
  vec3 diffuseColor = s.albedo * material.diffuse.rgb;

  vec3 color = ambient.ambientColor.rgb * ambient.ambientStrength * material.ambient.rgb * s.albedo;

  vec3 l = toSun();
  float cosineIn = max(dot(s.normal, l), 0.0);
  // A normal map must not light a face that points away from the sun.
  float terminator = smoothstep(-0.05, 0.15, dot(s.geometricNormal, l));
  vec3 sunLight = sun.sunColor.rgb * (sun.sunIntensity * sunLit * terminator);
  color += sunLight * (diffuseColor * cosineIn + specularReflection(s.normal, l, toEye, cosineIn));

  // Selected arithmetically, not with a branch: see sunVisibility.
  color += pointLightContribution(pointLights[0].light, s, toEye, diffuseColor) *
           float(view.pointLightCount > 0);
  color += pointLightContribution(pointLights[1].light, s, toEye, diffuseColor) *
           float(view.pointLightCount > 1);
  return color;
}

#endif
