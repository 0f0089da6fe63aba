#pragma once

// The block structure of a network's equations: a maximum matching of rows
// to the unknowns they read, and the strongly connected blocks of the square
// part, ordered so that every block reads only unknowns of blocks before it
// (the fine decomposition in the manner of Dulmage and Mendelsohn). A chain of
// such blocks can be solved one block after another.

#include <Eigen/Core>
#include <vector>

#include "solver/least_squares.h"

namespace orvane {

struct EquationBlock {
    std::vector<Eigen::Index> rows;     // ascending
    std::vector<Eigen::Index> columns;  // the unknowns matched to those rows, ascending
};

struct BlockDecomposition {
    // Rows and unknowns the largest matching pairs up; equal to both counts
    // when the pattern is square and structurally regular.
    Eigen::Index structural_rank = 0;
    // Structurally regular: as many rows as unknowns, every one matched.
    bool regular = false;
    // With regular only: the blocks in solving order; each reads only its own
    // unknowns and those of earlier blocks.
    std::vector<EquationBlock> blocks;
};

BlockDecomposition decompose_blocks(const JacobianSparsity& sparsity);

}  // namespace orvane
