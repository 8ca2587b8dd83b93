/*
 * Sets up the scene's lights and moves them over time. init places two point lights and stores
 * their midpoint, which update then turns every point light about. update also derives lightView
 * from the sun direction, so init has to run first, and lightView stays at its default until the
 * first update.
 */
#include "scene/LightingState.h"
#include "shared_constants.h"

#include <iostream>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

void LightingState::init() {
  ambientColor = glm::vec4(1.0f);
  ambientStrength = 0.05f;
  sunColor = glm::vec4(0.878f, 0.785f, 0.644f, 1.0f);
  sunDirection = glm::vec4(kSunDirection, 1.0f);
  sunIntensity = 1.4f;

  // The fourth component takes part in the normalisation.
  sunDirection = sunDirection / glm::length(sunDirection);

  pointLights.clear();
  // Keeps the reference red valid across the second push_back; a reallocation there would leave it
  // dangling when orbitCenter reads it.
  pointLights.reserve(kMaxPointLights);
  PointLight& red = addPointLight(glm::vec3(-12.0f, 3.0f, -80.0f));
  red.color = glm::vec4(1.0f, 0.0f, 0.0f, 1.0f);
  PointLight& blue = addPointLight(glm::vec3(-12.0f, 3.0f, -72.0f));
  blue.color = glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
  // Gives (-12, 3, -76, 1), so both lights circle at radius 4.
  orbitCenter = (red.position + blue.position) / 2.0f;

  lightProjection = glm::orthoRH_ZO(-128.0f, 128.0f, -128.0f, 128.0f, 8.0f, 256.0f);
}

PointLight& LightingState::addPointLight(const glm::vec3& position) {
  PointLight light;
  light.position = glm::vec4(position, 1.0f);
  light.color = glm::vec4(1.0f);
  light.constant = 1.0f;
  light.linear = 0.015f;
  light.quadratic = 0.05f;
  light.lightPad0 = 0.0f;
  light.intensity = 1.0f;

  if (pointLights.size() >= kMaxPointLights) {
    std::cerr << "ERROR: Point light limit exceeded!" << std::endl;
    // The next dropped light overwrites this record.
    droppedLight = light;
    return droppedLight;
  }
  pointLights.push_back(light);
  return pointLights.back();
}

void LightingState::update(glm::vec3 /*cameraPosition*/, float dt) {
  // One radian per second about the vertical axis.
  const glm::quat turn = glm::angleAxis(dt, glm::vec3(0.0f, 1.0f, 0.0f));
  for (PointLight& light : pointLights) {
    const glm::vec4 offset = light.position - orbitCenter;
    // Positions and centre have w = 1, so offset.w is 0 and the sum restores 1.
    light.position = glm::vec4(turn * glm::vec3(offset), offset.w) + orbitCenter;
  }

  // With w sharing the length, the eye is nearer than 128: about 90.5 for a unit kSunDirection.
  const glm::vec3 eye = glm::vec3(sunDirection) * 128.0f;
  lightView = glm::lookAtRH(eye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
}
