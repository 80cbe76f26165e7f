// Scalar types of the platform's object layer.
#pragma once
#include <cstddef>
#include <cstdint>

typedef long NSInteger;
typedef unsigned long NSUInteger;
typedef double NSTimeInterval;  // seconds

enum NSComparisonResult : NSInteger { NSOrderedAscending = -1, NSOrderedSame = 0, NSOrderedDescending = 1 };

constexpr NSInteger NSNotFound = INTPTR_MAX;
