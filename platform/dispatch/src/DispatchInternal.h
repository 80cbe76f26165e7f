// Shared between the queue and group parts of the dispatch library.
#pragma once
#include <dispatch/dispatch.h>

namespace qsd::dispatch {

// Queues `block` on `queue`; when `group` is set, the group (already entered by the caller) is
// left once the block has run and been destroyed.
void enqueue(dispatch_queue_t queue, dispatch_block_t block, dispatch_group_t group);

// Leaves a group entered for queued work (the group part implements it).
void leaveGroup(dispatch_group_t group);

}  // namespace qsd::dispatch
