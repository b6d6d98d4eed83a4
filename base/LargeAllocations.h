#pragma once

// For a program's start: memory blocks of a couple of megabytes and more (the decoded pictures of
// a large source) are taken from the system and given back to it when freed. By default the C
// library starts doing that only above the largest block freed so far, and blocks below it stay
// in the heap of the thread that freed them, scattered among smaller ones, where the next ones
// may not fit. Below the threshold stays what is made and freed again all through a job, such as
// the state of the encoder made for every chunk of a video (about a megabyte at the largest
// profile): reused from the heap, it does not cost the system a page fault for every page of it
// again. Called by the programs, never by the engine: it sets the allocator for the whole process.
namespace LargeAllocations {

void returnToTheSystem();

}  // namespace LargeAllocations
