import { EngineError } from '../cli/errors.mts';
import { discover } from '../discovery/discover.mts';
import { locationSuggestions } from '../discovery/locations.mts';
import { describeFailure } from '../http.mts';
import type { Command } from './context.mts';

export const discoveryCommands: Record<string, Command> = {
  discover: {
    flags: ['location', 'locations', 'industry', 'limit', 'provider', 'radius-km', 'google-strategy'],
    run: (flags, context) => {
      const strategy = flags.text('google-strategy')?.trim() || 'smart';
      if (strategy !== 'smart') throw new EngineError(`The Google strategy "${strategy}" is not known; use smart.`);
      const listed = (flags.text('locations') ?? '').split('\n').map((area) => area.trim()).filter(Boolean);
      const single = flags.text('location')?.trim();
      const areas = [...new Set(listed.length > 0 ? listed : single ? [single] : [])];
      const radius = flags.text('radius-km')?.trim();
      return discover(context.store, {
        areas,
        industry: flags.text('industry') ?? '',
        limit: flags.integer('limit', 15, 1, 50),
        provider: (flags.text('provider') ?? 'osm').trim().toLowerCase() || 'osm',
        radiusKm: radius ? flags.integer('radius-km', 0, 1, 50) : null,
      }, () => context.now());
    },
  },
  'location-suggestions': {
    flags: ['query', 'country-code', 'session-token', 'limit'],
    run: async (flags) => {
      const code = (flags.text('country-code') ?? '').trim().toUpperCase();
      try {
        const suggestions = await locationSuggestions({
          query: (flags.text('query') ?? '').trim(),
          countryCode: /^[A-Z]{2}$/.test(code) ? code : null,
          sessionToken: (flags.text('session-token') ?? '').trim(),
          limit: flags.integer('limit', 8, 1, 20),
        });
        return { suggestions };
      } catch (error) {
        if (error instanceof EngineError) throw error;
        throw new EngineError(`Place suggestions are unavailable: ${describeFailure(error)}.`);
      }
    },
  },
};
