'use strict';
// The messages the addon's argument checks throw, the tests' one list of
// them: module.test.js shows which call throws which, fuzz.test.js lets a
// drawn call throw these and no others.
module.exports = Object.freeze({
  firstString: 'First argument must be a string',
  firstInt: 'First argument must be an int',
  firstFd: 'First argument must be a fd',
  firstFunction: 'First argument must be a function',
  secondObject: 'Second argument must be an object',
  secondFunction: 'Second argument must be a function',
  secondBuffer: 'Second argument must be a buffer',
  baudRate: '"baudRate" must be set on options object',
  thirdFunction: 'Third argument must be a function',
  thirdInt: 'Third argument must be an int',
  fourthInt: 'Fourth argument must be an int',
  range: "'bytesToRead' + 'offset' cannot be larger than the buffer's length",
  fifthFunction: 'Fifth argument must be a function',
  offsetNegative: "'offset' cannot be negative",
  bytesToReadNegative: "'bytesToRead' cannot be negative",
});
