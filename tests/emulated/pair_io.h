// The arguments of one setter/getter pair of the generated table (pairs_table.h): the setter
// takes its inputs from `in`, position by position after the camera index; the getter writes its
// outputs into slots of the same positions, which observe() reads back in the same order.
#pragma once

#include <algorithm>
#include <array>
#include <vector>

class PairIo {
  public:
    static constexpr int SLOTS = 4;
    static constexpr int TABLE = 4096;  // the largest table a getter copies

    explicit PairIo(int index, std::vector<double> inputs = {}) : index_(index), in_(inputs) {
        in_.resize(SLOTS, 0.0);
    }

    int index() const { return index_; }
    // Setter inputs.
    int integer(int i) const { return int(in_[size_t(i)]); }
    double real(int i) const { return in_[size_t(i)]; }
    bool flag(int i) const { return in_[size_t(i)] != 0.0; }
    unsigned char* bytes(int i) {  // a table of TABLE entries, each the input byte
        table_.assign(TABLE, static_cast<unsigned char>(integer(i)));
        return table_.data();
    }
    // Getter outputs.
    int* int_out(int i) { return &use(i, Out::integer).integer; }
    double* real_out(int i) { return &use(i, Out::real).real; }
    bool* flag_out(int i) { return &use(i, Out::flag).flag; }
    int* size_inout(int i) {  // the table's capacity in, the count the getter reports out
        Slot& s = use(i, Out::integer);
        s.integer = TABLE;
        return &s.integer;
    }
    unsigned char* bytes_out(int i) {
        use(i, Out::table);
        table_.assign(TABLE, 0);
        table_[0] = 1;  // a getter that copies nothing leaves a table that is not uniform
        return table_.data();
    }

    // The outputs of the getter call, in argument order. A table reads as its entry when all
    // its entries are equal, as -1 otherwise (a half-written table).
    std::vector<double> observe() const {
        std::vector<double> values;
        for (const Slot& s : out_) {
            switch (s.kind) {
                case Out::none:
                    break;
                case Out::integer:
                    values.push_back(s.integer);
                    break;
                case Out::real:
                    values.push_back(s.real);
                    break;
                case Out::flag:
                    values.push_back(s.flag ? 1.0 : 0.0);
                    break;
                case Out::table: {
                    const bool uniform =
                        std::all_of(table_.begin(), table_.end(),
                                    [&](unsigned char v) { return v == table_[0]; });
                    values.push_back(uniform ? table_[0] : -1.0);
                    break;
                }
            }
        }
        return values;
    }

  private:
    enum class Out { none, integer, real, flag, table };
    struct Slot {
        Out kind = Out::none;
        int integer = -1;
        double real = -1.0;
        bool flag = false;
    };
    Slot& use(int i, Out kind) {
        Slot& s = out_[size_t(i)];
        s.kind = kind;
        return s;
    }

    int index_;
    std::vector<double> in_;
    std::array<Slot, SLOTS> out_{};
    std::vector<unsigned char> table_;
};

struct SettingPair {
    const char* name;  // X of CameraSetX and CameraGetX
    int (*set)(PairIo&);
    int (*get)(PairIo&);
};
