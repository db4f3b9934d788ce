#include "gui/AboutComponent.h"

AboutComponent::AboutComponent() = default;
AboutComponent::~AboutComponent() = default;
