/*
 * Finds the order in which a system of equations can be solved in pieces, from nothing but which
 * row reads which column. The rows are first paired with distinct columns by a maximum matching,
 * whose size is reported as the structural rank. Only when the pattern is square and fully paired
 * does the second stage run, because it follows each column to its owning row. That stage groups
 * mutually dependent rows into components, and each component becomes a block with its rows and
 * their matched columns. Both searches keep explicit stacks instead of recursing.
 */
#include "solver/blocks.h"

#include <algorithm>
#include <limits>

namespace orvane {

using Eigen::Index;

namespace {

constexpr Index UNMATCHED = -1;

// Hopcroft and Karp's maximum matching of rows to the columns they read,
// with iterative searches so that a chain of thousands of rows cannot
// exhaust the stack.
class Matching {
  public:
    explicit Matching(const JacobianSparsity& s)
        : s_(s),
          rows_(static_cast<Index>(s.row_columns.size())),
          row_match_(static_cast<std::size_t>(rows_), UNMATCHED),
          column_match_(static_cast<std::size_t>(s.columns), UNMATCHED),
          level_(static_cast<std::size_t>(rows_)),
          next_(static_cast<std::size_t>(rows_)) {
        // A greedy pass matches most rows of a network at once.
        for (Index i = 0; i < rows_; ++i)
            for (const Index j : adj(i))
                if (column_match_[col(j)] == UNMATCHED) {
                    match(i, j);
                    break;
                }
        // Each round sets fresh levels, then tries every row still unmatched. A round that adds no
        // pair ends the loop.
        while (layer()) {
            bool grown = false;
            // The call to augment comes first in the "or", so an earlier success cannot
            // short-circuit the searches from later rows.
            for (Index i = 0; i < rows_; ++i)
                if (row_match_[row(i)] == UNMATCHED)
                    grown = augment(i) || grown;
            if (!grown)
                break;
        }
    }

    Index size() const {
        return static_cast<Index>(std::count_if(row_match_.begin(), row_match_.end(),
                                                [](Index j) { return j != UNMATCHED; }));
    }
    const std::vector<Index>& row_match() const { return row_match_; }
    const std::vector<Index>& column_match() const { return column_match_; }

  private:
    static std::size_t row(Index i) { return static_cast<std::size_t>(i); }
    static std::size_t col(Index j) { return static_cast<std::size_t>(j); }
    const std::vector<Index>& adj(Index i) const { return s_.row_columns[row(i)]; }
    void match(Index i, Index j) {
        row_match_[row(i)] = j;
        column_match_[col(j)] = i;
    }

    // Breadth-first levels from the free rows; true when a free column is reachable.
    bool layer() {
        std::vector<Index> queue;
        for (Index i = 0; i < rows_; ++i) {
            const bool free = row_match_[row(i)] == UNMATCHED;
            level_[row(i)] = free ? 0 : INF;
            if (free)
                queue.push_back(i);
        }
        bool found = false;
        for (std::size_t q = 0; q < queue.size(); ++q) {
            // Copied out by value, because push_back below may reallocate the queue.
            const Index i = queue[q];
            for (const Index j : adj(i)) {
                const Index k = column_match_[col(j)];
                if (k == UNMATCHED)
                    found = true;
                else if (level_[row(k)] == INF) {
                    level_[row(k)] = level_[row(i)] + 1;
                    queue.push_back(k);
                }
            }
        }
        // Levels and positions belong together: new levels make every column worth trying again.
        std::fill(next_.begin(), next_.end(), 0);
        return found;
    }

    // One augmenting path from free row `root` along the levels, if any.
    bool augment(Index root) {
        // Example: row 0 reads columns 0 and 1, row 1 reads only 0, and the greedy pass gave
        // column 0 to row 0. From row 1 the path goes through column 0 to its owner, row 0, which
        // finds column 1 free; the flip leaves row 1 with 0 and row 0 with 1.
        std::vector<Index>& path = path_;
        path.assign(1, root);
        while (!path.empty()) {
            const Index i = path.back();
            std::size_t& k = next_[row(i)];
            if (k == adj(i).size()) {
                level_[row(i)] = INF;  // a dead end for the rest of this phase
                path.pop_back();
                if (!path.empty())
                    ++next_[row(path.back())];
                continue;
            }
            const Index j = adj(i)[k];
            const Index owner = column_match_[col(j)];
            if (owner == UNMATCHED) {
                // Each row on the path takes the column its position points at, which the next row
                // on the path gives up. Every old pair is overwritten, and the root adds one.
                for (const Index p : path)
                    match(p, adj(p)[next_[row(p)]]);
                return true;
            }
            if (level_[row(owner)] == level_[row(i)] + 1)
                path.push_back(owner);
            else
                ++k;
        }
        return false;
    }

    static constexpr Index INF = std::numeric_limits<Index>::max();
    const JacobianSparsity& s_;
    // Must stay declared before the vectors, whose sizes are initialised from it.
    Index rows_;
    std::vector<Index> row_match_;
    std::vector<Index> column_match_;
    std::vector<Index> level_;
    // Kept between augment calls of one phase, so a later search resumes a row's list where an
    // earlier one stopped.
    std::vector<std::size_t> next_;
    std::vector<Index> path_;
};

// Tarjan's strongly connected components of the rows, row i pointing at the
// rows matched to the other unknowns it reads. Components come out with
// everything they point at before them: the solving order.
std::vector<std::vector<Index>> strong_components(const JacobianSparsity& s,
                                                  const std::vector<Index>& row_match,
                                                  const std::vector<Index>& column_match) {
    const auto n = s.row_columns.size();
    constexpr Index NONE = -1;
    std::vector<Index> index(n, NONE), low(n, 0);
    std::vector<char> on_stack(n, 0);
    std::vector<Index> stack;
    std::vector<std::pair<Index, std::size_t>> calls;  // row, next position in its list
    std::vector<std::vector<Index>> components;
    Index counter = 0;
    auto at = [](Index i) { return static_cast<std::size_t>(i); };
    for (std::size_t start = 0; start < n; ++start) {
        if (index[start] != NONE)
            continue;
        calls.emplace_back(static_cast<Index>(start), 0);
        index[start] = low[start] = counter++;
        stack.push_back(static_cast<Index>(start));
        on_stack[start] = 1;
        while (!calls.empty()) {
            // References into the last element of calls: the emplace_back below may invalidate
            // them, so nothing may use v or pos after it.
            auto& [v, pos] = calls.back();
            const std::vector<Index>& reads = s.row_columns[at(v)];
            if (pos < reads.size()) {
                const Index column = reads[pos++];
                if (column == row_match[at(v)])
                    continue;
                // Needs every column matched; an UNMATCHED here would index out of range.
                const Index w = column_match[at(column)];
                if (index[at(w)] == NONE) {
                    index[at(w)] = low[at(w)] = counter++;
                    stack.push_back(w);
                    on_stack[at(w)] = 1;
                    calls.emplace_back(w, 0);
                } else if (on_stack[at(w)]) {
                    // A row already off the stack belongs to a finished component and must not
                    // lower this one.
                    low[at(v)] = std::min(low[at(v)], index[at(w)]);
                }
                continue;
            }
            // Copied before pop_back destroys the element v refers to.
            const Index done = v;
            calls.pop_back();
            if (!calls.empty())
                low[at(calls.back().first)] = std::min(low[at(calls.back().first)], low[at(done)]);
            // No row in this subtree reaches an earlier one still on the stack, so everything down
            // to this row is one component. If row 0 reads columns 0 and 1, and row 1 reads only
            // 1, row 1 closes first and is solved before row 0.
            if (low[at(done)] == index[at(done)]) {
                std::vector<Index> component;
                Index w = NONE;
                do {
                    w = stack.back();
                    stack.pop_back();
                    on_stack[at(w)] = 0;
                    component.push_back(w);
                } while (w != done);
                components.push_back(std::move(component));
            }
        }
    }
    return components;
}

}  // namespace

BlockDecomposition decompose_blocks(const JacobianSparsity& sparsity) {
    BlockDecomposition d;
    const Matching m(sparsity);
    d.structural_rank = m.size();
    const auto rows = static_cast<Index>(sparsity.row_columns.size());
    // An empty pattern with no columns counts as regular and yields no blocks.
    d.regular = rows == sparsity.columns && d.structural_rank == rows;
    if (!d.regular)
        return d;
    for (std::vector<Index>& component :
         strong_components(sparsity, m.row_match(), m.column_match())) {
        EquationBlock block;
        std::sort(component.begin(), component.end());
        for (const Index i : component)
            block.columns.push_back(m.row_match()[static_cast<std::size_t>(i)]);
        std::sort(block.columns.begin(), block.columns.end());
        // Moved only after the columns have been collected from it.
        block.rows = std::move(component);
        d.blocks.push_back(std::move(block));
    }
    return d;
}

}  // namespace orvane
