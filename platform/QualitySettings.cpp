/*
 * Turns the quality switches into one set of renderer values. parseQualityChoice checks each
 * switch's text and keeps those that are set as overrides; settingsFor then starts from a preset's
 * values and lays the overrides on top. Because the overrides are stored apart from the preset,
 * stepping to another preset keeps them. Malformed text ends in badSwitchValue, which the parsing
 * relies on not returning.
 */
#include "platform/QualitySettings.h"

#include "platform/SwitchValues.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// A decimal fraction from low to 1 written as digits with at most one point ("0.5", ".75", "1").
bool parseFraction(const std::string& text, float low, float& value) {
  // A lone point would pass the loop below although it holds no digit, so it is refused here.
  if (text.empty() || text.size() > 12 || text == ".") {
    return false;
  }
  bool point = false;
  for (char c : text) {
    if (c == '.') {
      if (point) {
        return false;
      }
      point = true;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  // Only digits and at most one point get this far, so strtod meets no sign, exponent, hex number,
  // inf or nan.
  const double parsed = std::strtod(text.c_str(), nullptr);
  // The slack keeps a value written at a limit from failing through rounding; 1.0000005 passes and
  // is cut to 1 below.
  if (!(parsed >= low - 1e-6 && parsed <= 1.0 + 1e-6)) {
    return false;
  }
  value = static_cast<float>(std::fmin(parsed, 1.0));
  return true;
}

// An unset switch gives nullopt rather than a default fraction, which lets the preset's value show
// through later.
std::optional<float> fractionSwitch(const char* variable, const char* value, float low) {
  if (value == nullptr) {
    return std::nullopt;
  }
  float fraction = 1.0f;
  if (!parseFraction(value, low, fraction)) {
    std::string lowText = std::to_string(low);
    // to_string writes six decimals, so 0.25 becomes 0.250000; cutting the trailing zeros leaves
    // 0.25 for the message.
    lowText.erase(lowText.find_last_not_of('0') + 1);
    badSwitchValue(variable, value, "a fraction from " + lowText + " to 1, e.g. 0.5");
  }
  return fraction;
}

// One of the listed counts, written in digits.
std::optional<uint32_t> countSwitch(const char* variable, const char* value,
                                    std::initializer_list<uint32_t> allowed,
                                    const std::string& expected) {
  if (value == nullptr) {
    return std::nullopt;
  }
  uint32_t count = 0;
  // A number that parses but is not listed, such as 3 samples, falls through to the same error as
  // text that is no number.
  if (parseSwitchCount(value, 1u << 20, count)) {
    for (uint32_t candidate : allowed) {
      if (count == candidate) {
        return count;
      }
    }
  }
  badSwitchValue(variable, value, expected);
}

} // namespace

QualitySettings qualityPresetValues(QualityPreset preset) {
  // The defaults are the Design preset, so the other cases set only what differs from it.
  QualitySettings settings;
  settings.preset = preset;
  switch (preset) {
  case QualityPreset::Design:
    break;
  case QualityPreset::Balanced:
    settings.sampleShading = false;
    settings.particleDetail = 0.25f;
    break;
  case QualityPreset::Fast:
    settings.samples = 1;
    settings.sampleShading = false;
    settings.renderScale = 0.5f;
    settings.terrainDetail = 0.5f;
    settings.sandDetail = false;
    settings.particleDetail = 0.25f;
    break;
  }
  return settings;
}

const char* qualityPresetName(QualityPreset preset) {
  switch (preset) {
  case QualityPreset::Design:
    return "design";
  case QualityPreset::Balanced:
    return "balanced";
  case QualityPreset::Fast:
    return "fast";
  }
  // Reached only by a value outside the enum. With no default case, compilers can warn when a new
  // preset has no name here.
  return "design";
}

QualityPreset nextQualityPreset(QualityPreset preset) {
  switch (preset) {
  case QualityPreset::Design:
    return QualityPreset::Balanced;
  case QualityPreset::Balanced:
    return QualityPreset::Fast;
  case QualityPreset::Fast:
    break;
  }
  return QualityPreset::Design;
}

QualitySettings QualityChoice::settingsFor(QualityPreset chosen) const {
  QualitySettings settings = qualityPresetValues(chosen);
  // A set switch wins, otherwise the preset's value stays: with SOLVENNE_MSAA=2 the Fast preset
  // gets 2 samples instead of 1.
  settings.samples = samples.value_or(settings.samples);
  settings.sampleShading = sampleShading.value_or(settings.sampleShading);
  settings.renderScale = renderScale.value_or(settings.renderScale);
  settings.shadowMapSize = shadowMapSize.value_or(settings.shadowMapSize);
  settings.terrainDetail = terrainDetail.value_or(settings.terrainDetail);
  settings.sandDetail = sandDetail.value_or(settings.sandDetail);
  settings.particleDetail = particleDetail.value_or(settings.particleDetail);
  // No preset carries a target rate, so the choice's value is taken as it is.
  settings.targetFps = targetFps;
  return settings;
}

QualityChoice parseQualityChoice(const char* quality, const char* msaa, const char* sampleShading,
                                 const char* renderScale, const char* shadowMap,
                                 const char* terrainDetail, const char* sandDetail,
                                 const char* particleDetail, const char* targetFps) {
  QualityChoice choice;
  if (quality != nullptr) {
    const std::string text = quality;
    bool known = false;
    for (QualityPreset preset :
         {QualityPreset::Design, QualityPreset::Balanced, QualityPreset::Fast}) {
      // Compared with the names qualityPresetName gives, so the spelling lives in one place. Case
      // matters: "Fast" is refused.
      if (text == qualityPresetName(preset)) {
        choice.preset = preset;
        known = true;
      }
    }
    if (!known) {
      badSwitchValue("SOLVENNE_QUALITY", text, "design, balanced or fast");
    }
  }
  choice.samples = countSwitch("SOLVENNE_MSAA", msaa, {1, 2, 4, 8}, "1, 2, 4 or 8 samples");
  choice.sampleShading = parseOnOffSwitch("SOLVENNE_SAMPLE_SHADING", sampleShading);
  choice.renderScale =
      fractionSwitch("SOLVENNE_RENDER_SCALE", renderScale, QualitySettings::kMinRenderScale);
  choice.shadowMapSize = countSwitch("SOLVENNE_SHADOW_MAP", shadowMap, {512, 1024, 2048, 4096},
                                     "512, 1024, 2048 or 4096 texels");
  choice.terrainDetail =
      fractionSwitch("SOLVENNE_TERRAIN_DETAIL", terrainDetail, QualitySettings::kMinTerrainDetail);
  choice.sandDetail = parseOnOffSwitch("SOLVENNE_SAND_DETAIL", sandDetail);
  choice.particleDetail = fractionSwitch("SOLVENNE_PARTICLE_DETAIL", particleDetail,
                                         QualitySettings::kMinParticleDetail);
  // An unset switch skips the parse and leaves targetFps at 0, which keeps the steering off.
  if (targetFps != nullptr &&
      !parseSwitchCount(targetFps, QualitySettings::kMaxTargetFps, choice.targetFps)) {
    badSwitchValue("SOLVENNE_TARGET_FPS", targetFps,
                   "frames a second from 1 to " + std::to_string(QualitySettings::kMaxTargetFps));
  }
  return choice;
}
