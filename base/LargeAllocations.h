#pragma once

// For a program's start: memory blocks of a few hundred kilobytes and more (pictures, encoder
// state made for every chunk of a video) are taken from the system and given back to it when
// freed. By default the C library starts doing that only above the largest block freed so far
// (a decoded picture of a few megabytes), and the blocks below it stay in the heap of the thread
// that freed them, scattered among smaller ones, where the next chunk's blocks may not fit. Called
// by the programs, never by the engine: it sets the allocator for the whole process.
namespace LargeAllocations {

void returnToTheSystem();

}  // namespace LargeAllocations
