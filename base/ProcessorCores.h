#pragma once

// The cores this process may run on: its CPU affinity, since a Slurm task or a container is
// often given fewer than the machine has. At least 1.
namespace ProcessorCores {

int usable();

}  // namespace ProcessorCores
