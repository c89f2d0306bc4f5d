/*
 * Joins tables and series end to end by rows. The main table overload drops tables with neither
 * rows nor columns, settles the output labels and a map from each output column to its position in
 * each kept table, joins the columns one at a time, and builds the row index last. Keys, when
 * given, become an extra outermost index level. The other two table overloads convert their
 * arguments to a list of pointers and hand over to it, while series go through a shorter path that
 * needs no label matching.
 */
#include "halvane/frame/concat.hpp"

#include "frame/detail_column.hpp"
#include "halvane/errors.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_map>

namespace halvane::frame {

namespace {

// Expects one key per frame, and an inner index that already lists the frames' rows in the same
// order. Each key is repeated once per row of its frame: keys x and y over 2 and 1 rows give the
// outer level x, x, y. The levels of the inner index follow unchanged, so their nesting survives.
Index keyed_index(const std::vector<const DataFrame*>& frames, const ConcatOptions& options, const Index& inner) {
    std::vector<Value> outer;
    outer.reserve(inner.size());
    for (std::size_t f = 0; f < frames.size(); ++f) outer.insert(outer.end(), frames[f]->num_rows(), options.keys[f]);
    std::vector<Column> levels{Column::from_values(std::move(outer))};
    std::vector<Name> names{options.keys_name};
    for (std::size_t k = 0; k < inner.nlevels(); ++k) {
        levels.push_back(inner.level(k));
        names.push_back(inner.names()[k]);
    }
    return Index(std::move(levels), std::move(names));
}

}  // namespace

DataFrame concat(const std::vector<const DataFrame*>& all, const ConcatOptions& options) {
    if (all.empty()) throw ValueError("No objects to concatenate");
    // Keys are counted against the tables as passed, before empty ones are dropped, so a caller
    // supplies a key for those too.
    if (!options.keys.empty() && options.keys.size() != all.size())
        throw ValueError(fmt::format("{} keys given for {} tables", options.keys.size(), all.size()));
    std::vector<const DataFrame*> frames;
    ConcatOptions opts = options;
    opts.keys.clear();
    for (std::size_t f = 0; f < all.size(); ++f) {
        // A table with columns but no rows, or rows but no columns, stays in. Its key is pushed
        // together with the table, which keeps the two lists parallel for keyed_index.
        if (all[f]->num_rows() == 0 && all[f]->num_columns() == 0) continue;
        frames.push_back(all[f]);
        if (!options.keys.empty()) opts.keys.push_back(options.keys[f]);
    }
    if (frames.empty()) return DataFrame();

    // Output labels and, per table, the source position of each output column (npos: absent).
    constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::vector<std::string> labels = frames[0]->columns();
    bool same = true;
    // Equal here means the same labels in the same order. Columns are then matched by position,
    // which is why repeated labels are accepted on this path and rejected on the other.
    for (const auto* f : frames) same = same && f->columns() == labels;
    std::vector<std::vector<std::size_t>> source(frames.size());
    if (same) {
        for (auto& s : source) {
            s.resize(labels.size());
            for (std::size_t c = 0; c < labels.size(); ++c) s[c] = c;
        }
    } else {
        for (const auto* f : frames)
            if (detail::has_repeats(f->columns())) throw ValueError("Reindexing only valid with uniquely valued Index objects");
        std::unordered_map<std::string, std::size_t> pos;
        labels.clear();
        // Labels are collected in order of first appearance. Tables [a, b] and [b, c] give [a, b,
        // c], with source rows [0, 1, npos] and [npos, 0, 1].
        for (const auto* f : frames)
            for (const auto& l : f->columns())
                if (pos.emplace(l, labels.size()).second) labels.push_back(l);
        for (std::size_t t = 0; t < frames.size(); ++t) {
            source[t].assign(labels.size(), npos);
            const auto& cols = frames[t]->columns();
            for (std::size_t c = 0; c < cols.size(); ++c) source[t][pos[cols[c]]] = c;
        }
    }

    ColumnList out;
    out.reserve(labels.size());
    std::vector<Column> fills;  // keeps missing-cell parts alive while their column is joined
    for (std::size_t c = 0; c < labels.size(); ++c) {
        // The first table that has the column sets the type of the missing cells made for the
        // others. One is found for every label, since each label was taken from some table.
        const Column* like = nullptr;
        for (std::size_t t = 0; t < frames.size() && !like; ++t)
            if (source[t][c] != npos) like = &frames[t]->column_at(source[t][c]);
        fills.clear();
        // Parts hold pointers into this vector, so it must not reallocate while they are gathered;
        // one slot per table is the most that can be needed.
        fills.reserve(frames.size());
        std::vector<const Column*> parts;
        parts.reserve(frames.size());
        for (std::size_t t = 0; t < frames.size(); ++t) {
            if (source[t][c] != npos) {
                parts.push_back(&frames[t]->column_at(source[t][c]));
            } else {
                fills.push_back(Column::missing_like(*like, frames[t]->num_rows()));
                parts.push_back(&fills.back());
            }
        }
        out.emplace_back(labels[c], Column::concat(parts));
    }

    std::size_t total = 0;
    for (const auto* f : frames) total += f->num_rows();
    Index index;
    if (opts.ignore_index && opts.keys.empty()) {
        index = Index::range(total);
    } else {
        std::vector<const Index*> parts;
        std::vector<Index> renumbered;
        renumbered.reserve(frames.size());
        for (const auto* f : frames) {
            // With both keys and ignore_index, numbering restarts in each table: keys x and y over
            // 2 and 1 rows give (x, 0), (x, 1), (y, 0). The reserve above keeps the stored
            // pointers valid.
            if (opts.ignore_index) {
                renumbered.push_back(Index::range(f->num_rows()));
                parts.push_back(&renumbered.back());
            } else {
                parts.push_back(&f->index());
            }
        }
        index = Index::concat(parts);
        if (!opts.keys.empty()) index = keyed_index(frames, opts, index);
    }
    DataFrame df = DataFrame::from_columns(std::move(out), index);
    // Without columns there is no data to show the row count, so the joined index is set
    // explicitly.
    if (df.num_columns() == 0) df.set_row_index(index);
    // Attributes come from the first table that was kept, which need not be the first one passed.
    df.attrs() = frames[0]->attrs();
    return df;
}

DataFrame concat(std::initializer_list<const DataFrame*> frames, const ConcatOptions& options) {
    return concat(std::vector<const DataFrame*>(frames), options);
}

DataFrame concat(const std::vector<DataFrame>& frames, const ConcatOptions& options) {
    std::vector<const DataFrame*> ptrs;
    ptrs.reserve(frames.size());
    for (const auto& f : frames) ptrs.push_back(&f);
    return concat(ptrs, options);
}

Series concat(const std::vector<Series>& parts, bool ignore_index) {
    if (parts.empty()) throw ValueError("No objects to concatenate");
    std::vector<const Column*> cols;
    std::vector<const Index*> idx;
    Name name = parts[0].name();
    std::size_t total = 0;
    for (const auto& s : parts) {
        cols.push_back(&s.values());
        idx.push_back(&s.index());
        // A name survives if every part shares it; one mismatch clears it for good, since a later
        // part can then at best match the empty name.
        if (s.name() != name) name = std::nullopt;
        total += s.size();
    }
    return Series(ignore_index ? Index::range(total) : Index::concat(idx), Column::concat(cols), name);
}

}  // namespace halvane::frame
