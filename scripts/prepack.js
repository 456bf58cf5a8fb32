#!/usr/bin/env node
'use strict';
// Runs before npm pack: builds every prebuilt binary the package ships and
// puts it where the loader looks for it.
require('./prebuilds').placePrebuilt();
