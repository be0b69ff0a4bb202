// PDF object model and the object store.
//
// Ownership, in one paragraph: a TPDFStructure (the object store) owns every
// PDF object created through it. The objects live in the store's arena (a
// monotonic buffer: one allocation per block of objects, not one per object)
// and are listed in Objects. Objects are destroyed only by the store: in
// Clear(), in its destructor and in RemoveObject(); their arena bytes are
// given back all at once, in Clear() and in the destructor.
// Containers (TPDFDictionary, TPDFArray, TPDFStream) hold plain, non-owning
// pointers to their children, and one object may be referenced from several
// containers. Nothing outside the store ever deletes a TPDFObject; pointers
// handed out by the store stay valid until the store is cleared or destroyed
// (or the object is removed with RemoveObject / Purge, which reading never
// does).
//
// All PDF data (names, string bytes, stream data, object text) is held in
// 8-bit byte strings (std::string, one byte per character, no code page);
// text meant for users is UTF-16 (std::u16string).
//
// The object-syntax parser (Decode, DecodeWithLength, DecodeString,
// DecodeHex) is a group of methods of TPDFStructure, so that every object it
// creates lands in the store. Parse positions are 1-based.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CorvidPDFLibraryCommon.h"
#include "CorvidPDFLibraryMemory.h"

class TPDFStructure;
class TPDFObject;
class TPDFNull;
class TPDFBoolean;
class TPDFNumeric;
class TPDFName;
class TPDFString;
class TPDFArray;
class TPDFDictionary;
class TPDFStream;
class TPDFIndRef;

// Raw bytes as a vector (a byte string is a std::string).
using TKPLByteArray = std::vector<std::uint8_t>;

// Type tag of the concrete object classes; the value is the class's SpyType
// character.
enum class TPDFObjectKind : char {
  okNull = '0',
  okBoolean = 'B',
  okNumeric = 'n',
  okName = 'N',
  okString = 's',
  okArray = 'A',
  okDictionary = 'D',
  okStream = 'S',
  okIndRef = 'I',
};

enum TPDFStringMode { smLiteral = 0, smHex = 1 };

// The one way an indirect reference is resolved, in reading, fonts and
// content alike: the object numbered ObjNum (generation GenNum), owned by a
// store, or nullptr when there is no such object. A loaded document is the
// resolver of its store; while the cross-reference streams are read, or in a
// test, something else may stand in. Borrowed by whoever is given it; a
// virtual call per lookup, no callable wrapped around it.
class TPDFObjectResolver {
 public:
  virtual ~TPDFObjectResolver() = default;
  virtual TPDFObject* IndObjLookup(std::int32_t ObjNum, std::int32_t GenNum) = 0;
};

// A resolver over a callable (ObjNum, GenNum) -> TPDFObject*, for objects
// kept in a table of the caller's own (fuzz targets, benchmarks, tools).
template <class TLookup>
class TPDFLookupResolver final : public TPDFObjectResolver {
 public:
  explicit TPDFLookupResolver(TLookup Lookup) : FLookup(std::move(Lookup)) {}
  TPDFObject* IndObjLookup(std::int32_t ObjNum, std::int32_t GenNum) override {
    return FLookup(ObjNum, GenNum);
  }

 private:
  TLookup FLookup;
};

// Registers a new indirect object: (Sender, var ObjNum, var GenNum, Obj).
using TNewIndObjEvent = std::function<void(TPDFObject* Sender, std::int32_t& ObjNum,
                                           std::int32_t& GenNum, TPDFObject* Obj)>;

// Something the engine hangs on a stream (the decoded object-stream cache).
// Owned by the stream it is attached to; freed with it.
class TPDFLinkedObject {
 public:
  virtual ~TPDFLinkedObject() = default;
};

// ---------------------------------------------------------------------------
// TPDFObject: base of every PDF value. Created only through a TPDFStructure
// (its New* operations); owned and freed only by that store.
class TPDFObject {
 public:
  explicit TPDFObject(TPDFStructure* AOwner, TPDFObjectKind AKind);
  virtual ~TPDFObject() = default;
  TPDFObject(const TPDFObject&) = delete;
  TPDFObject& operator=(const TPDFObject&) = delete;

  // --- virtual operations ---
  // Own flag; containers also report a changed child.
  virtual bool HasChanged() const;
  // The object's PDF text.
  virtual std::string Output() const = 0;
  // Removes the object (containers: and their children) from the store,
  // freeing only what nothing else in the store still refers to. After a
  // successful Purge the object pointer is dangling.
  virtual void Purge();
  // Adds Offset to the object numbers of all references inside.
  virtual void ShiftIndRef(std::int32_t Offset);
  // Whether AObject is a direct child of this object.
  virtual bool HasChild(const TPDFObject* AObject) const;

  // --- non-virtual ---
  void Own(std::int32_t ObjNum, std::int32_t GenNum);
  void SetChanged(bool AHasChanged) { FChanged = AHasChanged; }

  TPDFStructure* Owner() const { return FOwner; }
  bool IsIndirect() const { return FIsIndirect; }
  std::int32_t IndObjNum() const { return FIndObjNum; }
  std::int32_t IndGenNum() const { return FIndGenNum; }
  char SpyType() const { return static_cast<char>(FKind); }
  TPDFObjectKind Kind() const { return FKind; }

  // --- convenience for readers ---
  bool IsNull() const { return FKind == TPDFObjectKind::okNull; }
  bool IsBoolean() const { return FKind == TPDFObjectKind::okBoolean; }
  bool IsNumeric() const { return FKind == TPDFObjectKind::okNumeric; }
  bool IsName() const { return FKind == TPDFObjectKind::okName; }
  bool IsString() const { return FKind == TPDFObjectKind::okString; }
  bool IsArray() const { return FKind == TPDFObjectKind::okArray; }
  bool IsDictionary() const { return FKind == TPDFObjectKind::okDictionary; }
  bool IsStream() const { return FKind == TPDFObjectKind::okStream; }
  bool IsIndRef() const { return FKind == TPDFObjectKind::okIndRef; }

  // Checked downcasts: nullptr when the object is of another class.
  TPDFBoolean* AsBooleanObj();
  TPDFNumeric* AsNumericObj();
  TPDFName* AsNameObj();
  TPDFString* AsStringObj();
  TPDFArray* AsArrayObj();
  TPDFDictionary* AsDictionaryObj();
  TPDFStream* AsStreamObj();
  TPDFIndRef* AsIndRefObj();

  // One reference level followed: a TPDFIndRef gives its Obj() (possibly
  // nullptr), anything else gives itself.
  TPDFObject* Deref();

  // The dictionary of a dictionary or of a stream; nullptr otherwise.
  TPDFDictionary* DictOrStreamDict();

  // Made while its store's page lifetime was open (and not kept for the
  // document): freed when that page lifetime ends.
  bool PageScoped() const { return FPageScoped; }

 protected:
  friend class TPDFStructure;
  TPDFStructure* FOwner;
  bool FIsIndirect = false;
  std::int32_t FIndObjNum = 0;
  std::int32_t FIndGenNum = 0;
  bool FChanged = false;
  bool FPageScoped = false;
  TPDFObjectKind FKind;
};

// ---------------------------------------------------------------------------
class TPDFNull : public TPDFObject {
 public:
  explicit TPDFNull(TPDFStructure* AOwner);
  std::string Output() const override;
};

class TPDFBoolean : public TPDFObject {
 public:
  explicit TPDFBoolean(TPDFStructure* AOwner, bool AValue = false);
  std::string Output() const override;
  bool AsBoolean() const { return FValue; }
  void SetTo(bool Value);

 protected:
  bool FValue;
};

class TPDFNumeric : public TPDFObject {
 public:
  explicit TPDFNumeric(TPDFStructure* AOwner, double AValue = 0.0);
  // Written with the store's PDFPrecNum digits after the point at most.
  std::string Output() const override;
  double AsDouble() const { return FValue; }
  // Nearest integer, ties to even; 0 when the value does not fit a 64-bit
  // integer (or is not finite); the result is the low 32 bits.
  std::int32_t AsInteger() const;
  void SetTo(double Value);

 protected:
  double FValue;
};

class TPDFName : public TPDFObject {
 public:
  explicit TPDFName(TPDFStructure* AOwner, std::string AValue = {});
  ~TPDFName() override;
  std::string Output() const override;
  // Bytes without the slash, #-escapes resolved.
  const std::string& Name() const { return FValue; }
  const std::string& AsString() const { return FValue; }
  bool Common() const { return FCommon; }
  // Whether other containers may hold this very object (a common name, or a
  // name the parser read inside a container), so changing it would change
  // them too.
  bool Shared() const { return FCommon || FShared; }
  void SetTo(const std::string& Value);

 protected:
  friend class TPDFStructure;
  std::string FValue;
  bool FCommon = false;
  // Listed in the store's table of shared names (see SharedName).
  bool FShared = false;
};

class TPDFString : public TPDFObject {
 public:
  explicit TPDFString(TPDFStructure* AOwner, std::string AValue = {},
                      TPDFStringMode AMode = smLiteral);
  std::string Output() const override;
  // The raw decoded bytes.
  const std::string& AsString() const { return FValue; }
  // The bytes read as a PDF text string (UTF-16 BE/LE with a byte-order
  // mark, else PDFDocEncoding).
  std::u16string AsTextString() const;
  void SetTo(const std::string& Value);
  void SetToTextString(const std::u16string& Value);

  TPDFStringMode StringMode = smLiteral;

 protected:
  std::string FValue;
};

struct TPDFEntry {
  TPDFName* Key = nullptr;
  TPDFObject* Value = nullptr;
};

// Holds non-owning pointers to its items.
class TPDFArray : public TPDFObject {
 public:
  explicit TPDFArray(TPDFStructure* AOwner);
  std::string Output() const override;
  bool HasChanged() const override;
  void Purge() override;
  void ShiftIndRef(std::int32_t Offset) override;
  bool HasChild(const TPDFObject* AObject) const override;

  std::int32_t Count() const { return static_cast<std::int32_t>(Items.size()); }
  // nullptr when Index is out of range.
  TPDFObject* GetItem(std::int32_t Index) const;
  void Add(TPDFObject* Value);
  void Insert(std::int32_t Index, TPDFObject* Value);
  // The old item is removed from the store (when nothing else refers to it).
  void Replace(std::int32_t Index, TPDFObject* Obj);
  void ReplaceNoKill(std::int32_t Index, TPDFObject* Obj);
  // The item is removed from the store (when nothing else refers to it).
  void Delete(std::int32_t Index);
  void Move(std::int32_t Index, std::int32_t NewPos);
  void Clear();
  void ReserveItems(std::int32_t Count);
  std::int32_t ItemIndexMatch(const TPDFObject* AObject) const;
  bool AllItemsNumeric() const;

  // Spare slots: Items.capacity() - Items.size().
  std::int32_t Reserved() const;
  std::vector<TPDFObject*> Items;
};

// Entries in insertion order, keys unique. Holds non-owning pointers.
class TPDFDictionary : public TPDFObject {
 public:
  explicit TPDFDictionary(TPDFStructure* AOwner);
  std::string Output() const override;
  bool HasChanged() const override;
  void Purge() override;
  void ShiftIndRef(std::int32_t Offset) override;
  bool HasChild(const TPDFObject* AObject) const override;

  std::int32_t Count() const { return static_cast<std::int32_t>(Entries.size()); }
  // (nullptr, nullptr) when Index is out of range.
  TPDFEntry GetEntry(std::int32_t Index) const;
  // Byte-for-byte, case-sensitive; -1 when absent.
  std::int32_t FindIndexByKeyName(std::string_view Key) const;
  // The value or nullptr; with FollowRef a TPDFIndRef value is replaced by
  // its Obj() (one level only, may be nullptr).
  TPDFObject* FindValueByKeyName(std::string_view Key, bool FollowRef = true) const;
  // One reference followed; AsInteger of a numeric, else Default.
  std::int32_t IntValue(std::string_view Key, std::int32_t Default) const;
  // One reference followed; name or string bytes, an array's Output, else "".
  std::string StringValue(std::string_view Key) const;
  // Bytes of a direct /Type name, else "".
  std::string DictType() const;
  // Replaces an entry with the same key in place, else appends. Adding the
  // dictionary to itself stores nothing. Marks changed.
  void Add(const std::string& KeyName, TPDFObject* Value);
  // Key and value stay in the store.
  void DeleteEntryByKeyName(std::string_view Key);
  // Removes keys and values from the store, empties the entries.
  void Clear();
  void RenameKey(std::string_view OldName, const std::string& NewName);
  void Assign(TPDFDictionary* Dict);

  std::vector<TPDFEntry> Entries;
};

// A stream: its dictionary (store-owned, referenced here) and its data as
// stored in the file, still encoded. Owns its LinkedObject.
// Bytes that streams of a store may borrow instead of copying: a loaded
// file's. Whoever lends them keeps them until the borrowing store is
// emptied.
class TPDFSourceBytes {
 public:
  virtual ~TPDFSourceBytes() = default;
  virtual std::string_view Bytes() const = 0;
  // Advice that Part (inside Bytes) is not needed again soon: its memory
  // may be given back, and it is read again from its source when touched.
  virtual void Release(std::string_view Part) const { (void)Part; }
};

// Data a stream stands for without holding it: produced each time it is
// asked for. Owned by the stream it is set on; what it borrows must live as
// long as that stream (objects of the same store).
// Bytes handed out piece by piece: decoded stream data read as it is
// produced, so that a reader never holds the whole of it.
class TKPLByteReader {
 public:
  virtual ~TKPLByteReader() = default;
  // Appends at most Max more bytes (Max > 0) to Out and returns how many;
  // 0 only once the data has ended.
  virtual std::size_t ReadTo(std::string& Out, std::size_t Max) = 0;
};

// Bytes already in memory, handed out in pieces; they outlive the reader.
class TKPLViewReader : public TKPLByteReader {
 public:
  explicit TKPLViewReader(std::string_view Bytes) : FBytes(Bytes) {}
  std::size_t ReadTo(std::string& Out, std::size_t Max) override {
    const std::size_t n = std::min(Max, FBytes.size());
    Out.append(FBytes.substr(0, n));
    FBytes.remove_prefix(n);
    return n;
  }

 private:
  std::string_view FBytes;
};

class TPDFStreamSource {
 public:
  virtual ~TPDFStreamSource() = default;
  // Appends the data to Out, cut where Out reaches MaxSize bytes.
  virtual void AppendTo(std::string& Out, std::size_t MaxSize) const = 0;
  // The same data, cut at MaxSize bytes, read piece by piece; nullptr when
  // the source can only produce it whole.
  virtual std::unique_ptr<TKPLByteReader> Reader(std::size_t MaxSize) const {
    (void)MaxSize;
    return nullptr;
  }
};

class TPDFStream : public TPDFObject {
 public:
  // Empty data, a new empty dictionary created in the store.
  explicit TPDFStream(TPDFStructure* AOwner);
  // Takes the given dictionary (created in the same store) and data.
  TPDFStream(TPDFStructure* AOwner, std::string Content, TPDFDictionary* StreamDict);
  ~TPDFStream() override;

  std::string Output() const override;
  bool HasChanged() const override;
  void Purge() override;
  void ShiftIndRef(std::int32_t Offset) override;
  bool HasChild(const TPDFObject* AObject) const override;

  TPDFDictionary* Dictionary() const { return FDictionary; }
  // The data as stored (still encoded): owned bytes, the borrowed bytes of
  // SetStreamView, or deferred data, which is produced here once and kept.
  std::string_view Stream() const;
  // Stores the data and sets /Length to its byte count.
  void SetStream(std::string Value);
  // Borrows Bytes as the stored data, /Length untouched: stream data read
  // from a file stays in the document's file bytes, which outlive every
  // object of its store. Lender, when given, holds Bytes and is told when
  // they have been decoded.
  void SetStreamView(std::string_view Bytes, const TPDFSourceBytes* Lender = nullptr);
  // Tells the lender of borrowed data that it has been decoded: the file's
  // pages under it need not stay in memory.
  void ReleaseBorrowed() const {
    if (FIsBorrowed && FLender != nullptr) FLender->Release(FBorrowed);
  }
  // Data produced by Source when asked for (decoded data, see
  // AppendDecodedStream), never held: the page tree's combined layers.
  // /Length is set only when the data is stored (Stream, Output).
  void SetDeferredData(std::unique_ptr<TPDFStreamSource> Source);
  bool HasDeferredData() const { return FDeferred != nullptr; }
  // With Compress: zlib-compressed, /Filter /FlateDecode; else stored as
  // given and /Filter removed. /Length updated.
  void SetTo(const std::string& NewStream, bool Compress);
  void SetToTextString(const std::u16string& NewStream, bool Compress);
  void SetDict(TPDFDictionary* NewDictionary);

  TPDFLinkedObject* LinkedObject() const { return FLinkedObject.get(); }
  void SetLinkedObject(std::unique_ptr<TPDFLinkedObject> Value);

  // Shortcut for Dictionary()->FindValueByKeyName.
  TPDFObject* FindValueByKeyName(std::string_view Key, bool FollowRef = true) const;

  // The data with all filters undone. Defined with the stream filters
  // (engine/reading, filter unit), not in CorvidPDFLibraryStructure.cpp.
  std::string GetDecodedStream();
  // The same with the references of /Filter and /DecodeParms resolved
  // through Lookup instead of the store's resolver.
  std::string GetDecodedStreamWithLookup(TPDFObjectResolver& Lookup);
  // GetDecodedStream appended to Out, cut where Out reaches MaxSize bytes,
  // without a copy of the data in between where the filters allow (deferred
  // data, unfiltered data, one FlateDecode). Defined with the filters.
  void AppendDecodedStream(std::string& Out, std::size_t MaxSize);
  // The bytes AppendDecodedStream would append to an empty string, read
  // piece by piece: the last filter, when it is a FlateDecode without
  // predictor, inflates as the reader asks, so that the whole data never
  // sits in memory. Defined with the filters.
  std::unique_ptr<TKPLByteReader> DecodedReader(std::size_t MaxSize);
  // The decoded data read as a text string (as TPDFString::AsTextString).
  // Defined in CorvidPDFLibraryStructureText.cpp.
  std::u16string GetDecodedTextStream();

 protected:
  // Produces deferred data into FStream, once.
  void StoreDeferred() const;

  TPDFDictionary* FDictionary = nullptr;
  // Owned data; also where deferred data is stored once asked for whole.
  mutable std::string FStream;
  std::string_view FBorrowed;  // with FIsBorrowed: the data, owned elsewhere
  bool FIsBorrowed = false;
  const TPDFSourceBytes* FLender = nullptr;
  mutable std::unique_ptr<TPDFStreamSource> FDeferred;
  std::unique_ptr<TPDFLinkedObject> FLinkedObject;
};

class TPDFIndRef : public TPDFObject {
 public:
  TPDFIndRef(TPDFStructure* AOwner, std::int32_t AObjNum = 0, std::int32_t AGenNum = 0);
  std::string Output() const override;
  void ShiftIndRef(std::int32_t Offset) override;
  // The referenced object through the store's OnIndObjLookup; nullptr when
  // the store has no resolver or the resolver finds nothing.
  TPDFObject* Obj();

  std::int32_t ObjNum = 0;
  std::int32_t GenNum = 0;
};

// ---------------------------------------------------------------------------
enum TPDFDimension { pdLeft = 0, pdTop = 1, pdWidth = 2, pdHeight = 3, pdRight = 4, pdBottom = 5 };

// A view on an array of exactly four numerics (not a PDF object, not owned by
// the store; borrows the array and its items).
class TPDFRectangle {
 public:
  explicit TPDFRectangle(TPDFArray* AArray);
  bool IsRectangle() const { return FArray != nullptr; }
  TPDFArray* Array() const { return FArray; }
  double Left() const;
  double Bottom() const;
  double Right() const;
  double Top() const;
  double Width() const { return Right() - Left(); }
  double Height() const { return Top() - Bottom(); }
  void SetLeft(double Value);
  double GetDimension(int Dimension) const;

 private:
  TPDFArray* FArray = nullptr;
  TPDFNumeric* FLLX = nullptr;
  TPDFNumeric* FLLY = nullptr;
  TPDFNumeric* FURX = nullptr;
  TPDFNumeric* FURY = nullptr;
};

// Destroys an object of the store without freeing its bytes: those belong to
// the store's arena.
struct TPDFObjectDestroy {
  void operator()(TPDFObject* Obj) const;
};

// ---------------------------------------------------------------------------
// The object store: creates, owns and frees every object of one document.
class TPDFStructure {
 public:
  TPDFStructure();
  ~TPDFStructure();
  TPDFStructure(const TPDFStructure&) = delete;
  TPDFStructure& operator=(const TPDFStructure&) = delete;

  // --- creation: the store owns the result ---
  TPDFNull* NewNull();
  TPDFBoolean* NewBoolean(bool Value);
  TPDFNumeric* NewNumeric(double Value);
  TPDFName* NewName(const std::string& Value);
  TPDFName* NewCommonName(const std::string& Value);
  TPDFString* NewString(const std::string& Value, TPDFStringMode Mode = smLiteral);
  TPDFDictionary* NewDictionary();
  TPDFArray* NewArray();
  TPDFArray* NewArray(const std::vector<TPDFObject*>& Value);
  TPDFArray* NewIntArray(const std::vector<std::int32_t>& Value);
  TPDFArray* NewDoubleArray(const std::vector<double>& Value);
  TPDFIndRef* NewIndirectRef(std::int32_t ObjNum, std::int32_t GenNum);
  TPDFStream* NewStream(const std::string& Value, bool Compress);
  TPDFStream* NewStream(const TKPLByteArray& Value, bool Compress);
  TPDFStream* NewStreamWithDict(const std::string& Value, TPDFDictionary* StreamDict);
  // A copy of Source (from any store) made of new objects of this store,
  // built as the parser would build it from the object's text, with every
  // value kept exactly: names inside containers are this store's shared
  // names, strings keep their mode, references stay references (resolved
  // by this store), a stream copies its dictionary and its stored data.
  // Containers nested deeper than the parser reads become null. The copy is
  // direct (not an indirect object) and unchanged.
  TPDFObject* NewCopy(const TPDFObject& Source);

  // The name object the parser uses for that value inside a container (a
  // dictionary key, or a name in a dictionary or array): one object per
  // value, shared by every container read with it. A name parsed on its own
  // (an indirect object's value) is never shared. It is an ordinary name
  // otherwise (not a common one): freed like any object once no container
  // in the store refers to it.
  TPDFName* SharedName(std::string_view Value);
  // First name object in the store with that value, or nullptr.
  TPDFName* FindName(std::string_view Name) const;
  // Frees Obj unless it is not in the store, is a common name, or any object
  // in the store still has it as a direct child.
  void RemoveObject(TPDFObject* Obj);
  // Removes Root and everything it contains, keeping whatever is still
  // referenced from outside that tree (and shared common names). Used by
  // the containers' Purge.
  void PurgeObject(TPDFObject* Root);
  std::int32_t GetObjectCount() const { return static_cast<std::int32_t>(Objects.size()); }
  std::int32_t ObjectCount() const { return GetObjectCount(); }
  // nullptr when out of range.
  TPDFObject* GetObject(std::int32_t Index) const;
  // Frees every object and resets the output settings.
  void Clear();
  void ShiftIndRef(std::int32_t Offset, bool ZeroGen);

  // --- object-syntax parser (never raises; result never nullptr) ---
  // The object whose text begins at 1-based StartPos of Source (white space
  // and comments skipped first). ObjectLength receives the bytes consumed
  // from StartPos to the end of the object's text (0 for an empty source or
  // a failure). Failure or no object: a new TPDFNull.
  TPDFObject* DecodeWithLength(std::string_view Source, std::int64_t& ObjectLength,
                               std::int64_t StartPos);
  TPDFObject* Decode(std::string_view Source);
  // Bytes of a literal string whose text, parentheses included, is Source
  // (content-stream escape rules).
  static std::string DecodeString(std::string_view Source);
  // Bytes of a hexadecimal string whose text, brackets included, is Source.
  static std::string DecodeHex(std::string_view Source);

  // --- page lifetime ---
  // While a page lifetime is open, the objects made (parsed or new) belong
  // to it: EndPageLifetime destroys them all at once and gives their bytes
  // back. Whoever holds a pointer to one must drop it before then; what has
  // to outlive the page is made under a TKeepWith that names a document
  // object. Objects made before the lifetime opened are the document's.
  void BeginPageLifetime() { FPageOpen = true; }
  void EndPageLifetime();
  bool PageLifetimeOpen() const { return FPageOpen; }
  // For its own life, makes the objects created the document's when any of
  // Holders is a document object (or nullptr, meaning the document itself):
  // what is written into a container lives as long as the container.
  class TKeepWith {
   public:
    TKeepWith(TPDFStructure& Store, std::initializer_list<const TPDFObject*> Holders);
    ~TKeepWith();
    TKeepWith(const TKeepWith&) = delete;
    TKeepWith& operator=(const TKeepWith&) = delete;

   private:
    TPDFStructure& FStore;
    bool FRaised = false;
  };
  // Whether objects made now belong to the open page lifetime.
  bool MakingPageObjects() const { return FPageOpen && FKeepDepth == 0; }

  // --- events and output settings ---
  // Resolves every reference of the store (borrowed; unset: references
  // resolve to nothing).
  TPDFObjectResolver* OnIndObjLookup = nullptr;
  TNewIndObjEvent OnNewIndObj;
  bool OldFormat = true;
  std::string PDFPrecision = "0.0000";
  std::int32_t PDFPrecNum = 4;

  // --- decoding budget ---
  // The bytes the filters of this store's streams may still produce, up to
  // Want: each stream has its own limit, and this one bounds them all
  // together, so a document of many streams each just under the limit
  // cannot ask for gigabytes.
  std::size_t DecodeRoom(std::size_t Want) const {
    return static_cast<std::size_t>(std::min<std::uint64_t>(Want, FDecodeLeft));
  }
  // Counts bytes a filter produced; the first time the budget runs out the
  // trail says so. From then on streams decode as failing ones: cut, then
  // empty.
  void SpendDecoded(std::size_t Bytes);

 private:
  std::uint64_t FDecodeLeft = kpl_limits::kMaxDocumentDecodedBytes;
  bool FDecodeWarned = false;
  // Bytes of every object ever created here; declared before Objects so
  // that the objects are destroyed before their bytes go. A document with
  // hundreds of thousands of objects gets its later, large blocks on huge
  // pages.
  TKPLHugePageBlocks FArenaBlocks;
  std::pmr::monotonic_buffer_resource FArena{&FArenaBlocks};
  // The shared names by value (views into the names themselves); a name
  // leaves the table when it is freed or renamed.
  std::unordered_map<std::string_view, TPDFName*> FSharedNames;
  // The page lifetime's objects: their bytes, and their shared names (a
  // document object never takes one of these as a child).
  std::pmr::monotonic_buffer_resource FPageArena;
  std::unordered_map<std::string_view, TPDFName*> FPageSharedNames;
  // The common names by value, the document's and the page lifetime's:
  // found at once, not by a walk over every object (a long document adds
  // a few per page).
  std::unordered_map<std::string_view, TPDFName*> FCommonNames;
  std::unordered_map<std::string_view, TPDFName*> FPageCommonNames;
  void ForgetCommonName(TPDFName* Name);
  bool FPageOpen = false;
  int FKeepDepth = 0;
  friend class TPDFName;
  void ForgetSharedName(TPDFName* Name);

 public:
  // Every live object, in creation order. Owning (destruction only; the
  // bytes stay in the arena). The list itself grows on the ordinary heap:
  // its old buffers, handed back as it grows, are what teaches the
  // allocator to keep large strings' memory instead of mapping it afresh
  // for each one.
  std::vector<std::unique_ptr<TPDFObject, TPDFObjectDestroy>> Objects;

 private:
  // The open page lifetime's objects, in creation order (destroyed before
  // the document's, and before their arena).
  std::vector<std::unique_ptr<TPDFObject, TPDFObjectDestroy>> FPageObjects;
  // Whether Obj is listed in Objects or FPageObjects.
  bool Holds(const TPDFObject* Obj) const;
  template <class T, class... Args>
  T* Make(Args&&... args);
};

// ---------------------------------------------------------------------------
// Free helpers of the unit.

// PDF text string (FE FF = UTF-16BE, FF FE = UTF-16LE, else PDFDocEncoding)
// to UTF-16.
std::u16string PDFTextStringToUnicode(std::string_view Bytes);
// The byte form SetToTextString stores: PDFDocEncoding when every character
// has a byte there, else FE FF + UTF-16BE.
std::string UnicodeToPDFTextString(const std::u16string& Text);
// The UTF-16 code unit of one PDFDocEncoding byte.
char16_t PDFDocEncodingToUnicode(std::uint8_t Byte);
// Whether a name is in the common-name list.
bool IsCommonPDFName(std::string_view Name);
// Rounding to the nearest 64-bit integer, ties to even; 0 when out of range
// or not finite.
std::int64_t RoundHalfEvenToInt64(double Value);
