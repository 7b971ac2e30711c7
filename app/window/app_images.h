// Registers every icon and bitmap of the program with the image registry.
#pragma once

namespace brevix::app {

// Safe to call again: pictures already registered are kept.
void RegisterAppImages();

}  // namespace brevix::app
